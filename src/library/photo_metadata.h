// A photo's descriptive metadata (one photo_metadata row) and its extraction
// from the file: EXIF first, then the raw decoder and the EXIF of the JPEG a
// raw file embeds, then the image header for the pixel size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::library {

// Every field is optional; an absent one is stored as NULL. Texts are in the
// stored forms of exif_display_text.h.
struct PhotoMetadata {
  std::optional<std::string> capture_time;
  std::optional<std::string> camera_make;
  std::optional<std::string> camera_model;
  std::optional<std::string> body_serial;
  std::optional<std::string> lens;
  std::optional<std::string> lens_serial;
  std::optional<std::string> artist;
  std::optional<std::int64_t> iso;
  std::optional<double> aperture;
  std::optional<std::string> shutter_speed;
  std::optional<double> focal_length;
  std::optional<std::int64_t> orientation;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;

  bool operator==(const PhotoMetadata&) const = default;
  bool is_empty() const { return *this == PhotoMetadata{}; }
};

}  // namespace lumvane::library

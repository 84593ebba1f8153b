// Test photos made on the spot: JPEGs (with an EXIF orientation when asked),
// PNG, TIFF and WebP files, and small DNGs (RGGB mosaic, optional embedded
// JPEG preview, Make/Model/Orientation) that LibRaw opens, unpacks and
// demosaics. Also the byte patches that turn them into damaged files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "thumbnails/decoded_image.h"

namespace lumvane::testing {

// A deterministic colour pattern: red grows to the right, green downwards,
// blue along the diagonal.
thumbnails::RgbImage gradient_image(std::uint32_t width, std::uint32_t height);

// The gradient with noise over it, so that every block carries detail (and
// the entropy-coded data is as dense as a real photo's).
thumbnails::RgbImage textured_image(std::uint32_t width, std::uint32_t height);

// A flat image of one colour.
thumbnails::RgbImage solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                 std::uint8_t g, std::uint8_t b);

// Baseline JPEG bytes (4:4:4 at `quality`). Throws on an encoder failure.
std::string make_jpeg(const thumbnails::RgbImage& image, int quality = 90);
std::string make_jpeg(std::uint32_t width, std::uint32_t height, int quality = 90);
// A one-component (grey) JPEG of the gradient's green channel.
std::string make_gray_jpeg(std::uint32_t width, std::uint32_t height);
// Progressive, 4:2:0.
std::string make_progressive_jpeg(const thumbnails::RgbImage& image);

// TIFF field types usable for the orientation entry.
enum class ExifFieldType : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4 };

// The JPEG with an EXIF APP1 segment after its start marker holding IFD 0
// with one Orientation entry of the given type and value.
std::string with_exif_orientation(const std::string& jpeg, std::uint32_t orientation,
                                  ExifFieldType type = ExifFieldType::kShort);

std::string make_png(const thumbnails::RgbImage& image);
std::string make_webp(const thumbnails::RgbImage& image);
// A 24-bit uncompressed BMP, rows bottom first (or top first when asked).
std::string make_bmp(const thumbnails::RgbImage& image, bool top_down = false);
// A GIF of the frames on a canvas of the first frame's size, each frame with
// a palette of its own colours (at most 256). `interlace` codes the rows in
// the four interlaced passes; `transparent_corner` marks the colour of the
// first frame's top-left pixel transparent.
std::string make_gif(const std::vector<thumbnails::RgbImage>& frames, bool interlace = false,
                     bool transparent_corner = false);
// An 8-bit RGB TIFF, one strip. Written to `path`.
void write_tiff(const std::filesystem::path& path, const thumbnails::RgbImage& image);

struct DngOptions {
  std::uint32_t width = 64;   // sensor size (even)
  std::uint32_t height = 48;
  std::string make = "Lumvane";
  std::string model = "Test Body";
  std::uint16_t orientation = 1;
  std::string artist;
  // The embedded preview, stored as-is; none leaves the file without one.
  std::optional<std::string> preview_jpeg;
  // When set, only this many bytes of the raw strip are written.
  std::optional<std::size_t> raw_strip_bytes;
  // EXIF fields written after the file is made, as exiv2 keys and values in
  // its text form: {"Exif.Photo.ExposureTime", "1/250"}, {"Exif.Photo.LensMake", "Acme"}.
  std::vector<std::pair<std::string, std::string>> exif;
};

// Writes a DNG with a 16-bit RGGB mosaic of gradient_image(width, height).
void write_dng(const std::filesystem::path& path, const DngOptions& options);

// Sets EXIF fields of an existing photo file in place, as exiv2 keys and
// values in its text form (as DngOptions::exif).
void write_exif(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& fields);

// The value of a one-value SHORT or LONG tag of IFD 0 of little-endian TIFF
// bytes is overwritten. Returns false when the tag is not found.
bool patch_tiff_tag(std::string& tiff, std::uint16_t tag, std::uint32_t value);

// The frame size in the JPEG's SOF segment is overwritten.
std::string with_jpeg_frame_size(std::string jpeg, std::uint16_t width, std::uint16_t height);

// The PNG with its header claiming another size (the header's CRC kept
// right, so readers get as far as the pixel data).
std::string with_png_size(std::string png, std::uint32_t width, std::uint32_t height);

// A lossless WebP (make_webp) claiming another size, at most 16384 a side.
std::string with_webp_lossless_size(std::string webp, std::uint32_t width, std::uint32_t height);

}  // namespace lumvane::testing

// The import's four cheap quality measures of a photo (sharpness, black and
// white shares, exposure) and their verdicts, taken on the grey analysis
// image of at most 320 pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "thumbnails/decoded_image.h"
#include "thumbnails/fast_preview.h"

namespace lumvane::library {

inline constexpr double kBlurThreshold = 80.0;
inline constexpr double kClipShareThreshold = 0.85;
inline constexpr double kExposureLow = 0.25;
inline constexpr double kExposureHigh = 0.75;

struct QualityReport {
  std::optional<double> sharpness;
  std::optional<double> black_share;
  std::optional<double> white_share;
  std::optional<double> exposure;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool decode_failed = false;
  bool blurry = false;
  bool black = false;
  bool white = false;
  bool extreme_exposure = false;
  std::uint64_t decode_ms = 0;
  std::uint64_t analysis_ms = 0;
};

// The measures and verdicts of one analysis image: sharpness, the luma
// histogram's black and white shares, exposure (0.5 for an empty image).
// Size, decode failure and times are left to the caller.
QualityReport measure_gray_quality(const thumbnails::GrayImage& image);

// Whether the validator found the file decodable.
enum class Decodability { NotDecodable, Decodable };

// Decodes the photo (or `preferred`, an existing preview of it) to the grey
// analysis image and measures it. A file not decodable is not read: no
// measures, the known size, decode_failed false. A failed decode: no
// measures, the known size, decode_failed true (the decoder logged why).
// The size reported is the known one when a preferred path and a known width
// were given (a preview is smaller than the photo), else the decoded
// source's. Never fails; thread-safe.
QualityReport analyze_photo_quality(const std::filesystem::path& path, Decodability decodable,
                                    std::optional<std::uint32_t> known_width,
                                    std::optional<std::uint32_t> known_height,
                                    const std::optional<std::filesystem::path>& preferred,
                                    const thumbnails::PreviewSink* sink);

}  // namespace lumvane::library

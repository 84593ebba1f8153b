// The import's four cheap quality measures of a photo (sharpness, black and
// white shares, exposure) and their verdicts, taken on the grey analysis
// image of at most 320 pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace lumvane::library {

inline constexpr double kBlurThreshold = 80.0;
inline constexpr double kClipShareThreshold = 0.85;
inline constexpr double kExposureLow = 0.25;
inline constexpr double kExposureHigh = 0.75;

// A grey raster borrowed from its owner: width × height bytes, rows top first.
struct GrayView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> luma;
};

struct LaplacianStats {
  double variance = 0;
  double mean = 0;
};

// Population variance and mean of the 4-neighbour Laplacian over the interior
// pixels; (0, 0) for an image narrower or lower than 3 pixels.
// REQUIRES: luma holds width × height bytes.
LaplacianStats laplacian_variance(const GrayView& image);

// The measures and verdicts of one analysis image; width, height, decode
// failure and the times are left to the caller.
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

// Steps shared by every analysed photo: sharpness, the luma histogram shares,
// exposure (0.5 for an empty image) and the four verdicts.
QualityReport measure_gray_quality(const GrayView& image);

}  // namespace lumvane::library

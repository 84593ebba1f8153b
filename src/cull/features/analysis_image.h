// The analysis image: the one decoded RGB picture of a photo that every
// vision model looks at, taken from the cheapest usable road (cached
// previews first, then the original in colour, last a grey decode), labelled
// with that road and the time each step took. Plain functions without shared
// state; callable from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::cull {

// Whole milliseconds of each step; a step a road does not take stays 0.
struct ImageLoadTimings {
  std::uint64_t read_ms = 0;
  std::uint64_t jpeg_ms = 0;
  std::uint64_t orient_ms = 0;
  std::uint64_t resize_ms = 0;
  std::uint64_t hq_ensure_ms = 0;
  std::uint64_t raw_to_jpeg_ms = 0;
};

// "fit_standard", "original_color_hires", "generated_preview",
// "original_color" or "original_gray".
struct AnalysisImage {
  thumbnails::RgbImage image;
  std::string source;
  ImageLoadTimings timings;
};

// Where previews are cached and made; without it none is looked up or made.
struct PreviewCacheRef {
  std::filesystem::path previews_dir;
  std::int64_t album_id = 0;
};

using OrientedRgb = std::pair<thumbnails::RgbImage, ImageLoadTimings>;

// The high-resolution road (max edge 2048 for faces): the fit loupe preview,
// the original at the requested size, else the everyday road.
Result<AnalysisImage> load_analysis_image(const std::optional<std::filesystem::path>& preview_path,
                                          const std::filesystem::path& original_path, std::uint32_t max_edge,
                                          const std::optional<PreviewCacheRef>& cache);

// The everyday road (max edge 1024): the stored preview (or the HQ sibling
// of a fast thumbnail), a preview made now, the original in colour, the
// original in grey. The only error is the grey decoder's text ("io: ...",
// "unsupported: ..." or "failed: ...").
Result<AnalysisImage> decode_photo_rgb(const std::optional<std::filesystem::path>& preview_path,
                                       const std::filesystem::path& original_path, std::uint32_t max_edge,
                                       const std::optional<PreviewCacheRef>& cache);

// A preview file as "generated_preview"; none when it is missing, does not
// decode, or its longer side is below min_edge.
std::optional<AnalysisImage> load_preview_candidate(const std::filesystem::path& path, std::uint32_t max_edge,
                                                    std::uint32_t min_edge);

// A non-RAW file decoded upright (JPEG) and fitted within max_edge.
Result<OrientedRgb> load_oriented_rgb(const std::filesystem::path& path, std::uint32_t max_edge);

// The original at the requested size; RAW files only through their embedded
// thumbnail and only up to 480 pixels.
Result<OrientedRgb> load_original_hires(const std::filesystem::path& original_path, std::uint32_t max_edge,
                                        const std::optional<PreviewCacheRef>& cache);

// Whole milliseconds since start, rounded down.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace lumvane::cull

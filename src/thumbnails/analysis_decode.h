// Decoding any supported photo into a small grey image for measurement, as
// fast as possible: a raw file's embedded JPEG or a half-size demosaic, a
// JPEG scaled in the DCT domain, anything else through the general decoder.
// Images are never turned upright here. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "thumbnails/decoded_image.h"
#include "thumbnails/fast_preview.h"

namespace lumvane::thumbnails {

inline constexpr std::uint32_t kDefaultAnalysisEdge = 320;

struct AnalysisDecode {
  std::uint64_t decode_ms = 0;
  GrayImage image;  // longer side fits the wanted edge
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
};

// Decodes `preferred` (an existing preview file of the photo) when given and
// it decodes, else the photo itself; a wanted edge of 0 means 320. A sink
// receives the raw photo's fast preview on the way.
Result<AnalysisDecode> decode_for_analysis(const std::filesystem::path& path,
                                           const std::optional<std::filesystem::path>& preferred,
                                           std::uint32_t wanted_edge, const PreviewSink* sink);

// The backends that claim the file's extension, in order, then the general
// decoder; each backend failure is logged and the next way tried.
Result<AnalysisDecode> decode_with_backends(const std::filesystem::path& path, std::uint32_t edge,
                                            const PreviewSink* sink);

Result<AnalysisDecode> decode_raw_for_analysis(const std::filesystem::path& path, std::uint32_t edge,
                                               const PreviewSink* sink);
Result<AnalysisDecode> decode_jpeg_file_for_analysis(const std::filesystem::path& path, std::uint32_t edge,
                                                     const PreviewSink* sink);
Result<AnalysisDecode> decode_generic_for_analysis(const std::filesystem::path& path, std::uint32_t edge);

}  // namespace lumvane::thumbnails

// The two analysis backends (raw, JPEG) and the general fallback, with the
// log lines that say which way each photo took.
#include "thumbnails/analysis_decode.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <string>

#include "base/debug_log.h"
#include "base/memory_budget.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/image_resize.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/photo_file_read.h"
#include "thumbnails/photo_file_types.h"
#include "thumbnails/raw_decode.h"

namespace lumvane::thumbnails {
namespace {

using base::push_debug_log;
using Clock = std::chrono::steady_clock;

// An embedded JPEG that reports no size is still tried when longer than this.
constexpr std::size_t kUnsizedThumbMinBytes = 8000;

// Whole milliseconds on the steady clock, truncated: a 1.9 ms decode reports 1.
std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// One way to decode a photo: a name for the log lines, a test on the lowercase extension, and the
// decoder that test selects.
struct DecodeBackend {
  std::string_view name;
  bool (*handles)(std::string_view lower_ext);
  Result<AnalysisDecode> (*decode)(const std::filesystem::path&, std::uint32_t, const PreviewSink*);
};

// decode_with_backends tries these in this order. A file whose extension neither test claims goes
// straight to the general decoder.
constexpr std::array<DecodeBackend, 2> kBackends = {{
    {"libraw", &is_raw_extension, &decode_raw_for_analysis},
    {"turbojpeg", &is_jpeg_extension, &decode_jpeg_file_for_analysis},
}};

}  // namespace

// A wanted edge of 0 becomes kDefaultAnalysisEdge. The preferred file is tried only when stat
// finds it; if it fails, the failure is logged and the original is decoded instead. On success
// decode_ms counts from this call's start, so it also covers a failed preferred attempt.
Result<AnalysisDecode> decode_for_analysis(const std::filesystem::path& path,
                                           const std::optional<std::filesystem::path>& preferred,
                                           std::uint32_t wanted_edge, const PreviewSink* sink) {
  const auto start = Clock::now();
  const std::uint32_t edge = wanted_edge == 0 ? kDefaultAnalysisEdge : wanted_edge;
  // One decode of the budget for the whole way to the small grey image.
  base::MemoryScope scope;
  struct stat st {};
  if (preferred && ::stat(preferred->c_str(), &st) == 0) {
    // No sink here, so decoding the preferred file never writes a fast preview. Only the
    // original's decode below passes the caller's sink on.
    auto result = decode_with_backends(*preferred, edge, nullptr);
    if (result) {
      result->decode_ms = elapsed_ms(start);
      return result;
    }
    push_debug_log("[decode] prefer path " + preferred->string() + " failed: " + result.message() +
                   "; using original");
  }
  auto result = decode_with_backends(path, edge, sink);
  if (result) result->decode_ms = elapsed_ms(start);
  return result;
}

// The first claiming backend that succeeds wins. Each failure is logged and the next backend is
// tried. The general decoder runs last without a sink, and its result or error is returned as it
// is.
Result<AnalysisDecode> decode_with_backends(const std::filesystem::path& path, std::uint32_t edge,
                                            const PreviewSink* sink) {
  const std::string ext = lowercase_extension(path).value_or("");
  for (const DecodeBackend& backend : kBackends) {
    if (!backend.handles(ext)) continue;
    auto result = backend.decode(path, edge, sink);
    if (result) return result;
    push_debug_log("[decode] " + std::string(backend.name) + " failed for " + path.string() + ": " +
                   result.message() + "; trying next");
  }
  return decode_generic_for_analysis(path, edge);
}

// The embedded JPEG is tried first. The photo is demosaiced at half size only when there is no
// thumbnail, the thumbnail is too small, or its grey decode fails.
Result<AnalysisDecode> decode_raw_for_analysis(const std::filesystem::path& path, std::uint32_t edge,
                                               const PreviewSink* sink) {
  const auto start = Clock::now();
  auto handle = raw_open(path);
  if (!handle) return Error{"libraw open: " + handle.message()};

  if (auto thumb = raw_jpeg_thumb(*handle)) {
    // The sink gets the thumbnail before its size is judged. The write's result is ignored, so a
    // failed preview never stops the analysis.
    if (sink) (void)write_preview_jpeg(sink->previews_dir, sink->album_id, sink->source_path, thumb->bytes);
    const bool big_enough = std::max(thumb->width, thumb->height) >= static_cast<std::int64_t>(edge);
    // Example with edge 320: a 160 x 120 thumbnail is skipped and a 1600 x 1067 one is used. One
    // that reports 0 x 0 is tried only when it is longer than 8000 bytes.
    const bool unsized_but_long =
        thumb->width == 0 && thumb->height == 0 && thumb->bytes.size() > kUnsizedThumbMinBytes;
    if (big_enough || unsized_but_long) {
      auto gray = decode_jpeg_gray_scaled(thumb->bytes, edge);
      if (gray) {
        push_debug_log("[decode] libraw " + path.string() + " via=jpeg-thumb");
        return AnalysisDecode{elapsed_ms(start), std::move(gray->image), gray->source_width,
                              gray->source_height};
      }
      push_debug_log("[decode] libraw jpeg-thumb decode failed for " + path.string() + ": " + gray.message() +
                     "; trying half_size");
    }
  }

  auto half = raw_half_size_rgb(*handle);
  if (!half) return Error{"libraw half_size: " + half.message()};
  const std::uint32_t w = half->width;
  const std::uint32_t h = half->height;
  // The buffer must hold three bytes for each of w * h pixels. For 4 x 3, a buffer of 36 bytes
  // passes and one of 35 fails, since 35 / 3 = 11 < 12.
  if (half->pixels.size() / 3 < std::size_t{w} * h) return Error{"libraw half_size rgb too small"};
  auto gray = gray_from_buffer(
      std::string_view(reinterpret_cast<const char*>(half->pixels.data()), half->pixels.size()), PixelLayout::kRgb,
      w, h);
  if (!gray) return gray.error();
  push_debug_log("[decode] libraw " + path.string() + " via=half-size " + std::to_string(w) + "x" +
                 std::to_string(h) + " (full " + std::to_string(half->full_width) + "x" +
                 std::to_string(half->full_height) + ")");
  // The reported source size is the full size, taken as no smaller than the half-size buffer, so
  // callers get the photo's size rather than the demosaic's.
  return AnalysisDecode{elapsed_ms(start), fit_gray_within(std::move(*gray), edge),
                        std::max(half->full_width, w), std::max(half->full_height, h)};
}

// The whole file is read and scaled during the decode. The sink is ignored.
Result<AnalysisDecode> decode_jpeg_file_for_analysis(const std::filesystem::path& path, std::uint32_t edge,
                                                     const PreviewSink*) {
  const auto start = Clock::now();
  auto bytes = read_photo_bytes(path);
  if (!bytes) return bytes.error();
  auto gray = decode_jpeg_gray_scaled(*bytes, edge);
  if (!gray) return gray.error();
  return AnalysisDecode{elapsed_ms(start), std::move(gray->image), gray->source_width, gray->source_height};
}

// Decodes at full size through the per-format readers, converts to grey, then area-resizes to fit
// the edge. The reported source size is the decoded size.
Result<AnalysisDecode> decode_generic_for_analysis(const std::filesystem::path& path, std::uint32_t edge) {
  const auto start = Clock::now();
  base::MemoryScope scope;
  auto rgb = decode_image_file(path);
  if (!rgb) return rgb.error();
  // Its grey copy.
  if (Status s = scope.reserve(rgb->pixels.size() / 3); !s) return s.error();
  const std::uint32_t src_w = rgb->width;
  const std::uint32_t src_h = rgb->height;
  auto gray = gray_from_buffer(
      std::string_view(reinterpret_cast<const char*>(rgb->pixels.data()), rgb->pixels.size()), PixelLayout::kRgb,
      src_w, src_h);
  if (!gray) return gray.error();
  // fit_size keeps the aspect ratio, so the longer side comes out at the edge.
  auto [w, h] = fit_size(src_w, src_h, edge);
  return AnalysisDecode{elapsed_ms(start), resize_area(*gray, w, h), src_w, src_h};
}

}  // namespace lumvane::thumbnails

/*
 * Finds a picture to analyse for one photo and reports which source served it and how long each
 * step took. load_analysis_image is the entry point. With a preview cache it first tries the fit
 * loupe preview, then the original at high resolution for large edges. After that it falls back to
 * decode_photo_rgb, which tries the given preview, a generated preview, the colour original and
 * finally a grey decode. Every colour decode goes through load_oriented_rgb, which holds a
 * memory-budget scope while it decodes, orients and fits. A larger high-resolution picture
 * replaces a result that is smaller than the requested edge.
 */
#include "cull/features/analysis_image.h"

#include <chrono>
#include <system_error>

#include "base/file_io.h"
#include "base/memory_budget.h"
#include "base/time_text.h"
#include "thumbnails/analysis_decode.h"
#include "thumbnails/fast_preview.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/image_resize.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/loupe_preview.h"
#include "thumbnails/orientation.h"
#include "thumbnails/photo_file_read.h"
#include "thumbnails/photo_file_types.h"
#include "thumbnails/preview_cache.h"
#include "thumbnails/thumbnail_generate.h"

namespace lumvane::cull {

namespace {

using Clock = std::chrono::steady_clock;

// Below this the RAW hires road is the embedded thumbnail; above it the fit
// loupe preview serves RAW files.
constexpr std::uint32_t kRawThumbEdge = 480;

// A path with no extension gives none and counts as not RAW.
bool is_raw_path(const std::filesystem::path& path) {
  auto ext = thumbnails::lowercase_extension(path);
  return ext && thumbnails::is_raw_extension(*ext);
}

std::uint32_t longer_side(const thumbnails::RgbImage& image) { return std::max(image.width, image.height); }

// The error_code overload gives false for a path that cannot be checked, instead of throwing.
bool regular_file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// min(max(max_edge / 2, 1), 256)
std::uint32_t preview_min_edge(std::uint32_t max_edge) { return std::min(std::max(max_edge / 2, 1u), 256u); }

// The HQ sibling of a "..._fast.jpg" thumbnail, or none for any other name.
std::optional<std::filesystem::path> hq_sibling_of_fast(const std::filesystem::path& preview) {
  // The suffix is compared ignoring ASCII case: "IMG_1_FAST.JPG" gives "IMG_1.jpg" in the same
  // folder.
  const std::string name = preview.filename().string();
  constexpr std::string_view kFast = "_fast.jpg";
  // A name shorter than the suffix cannot end with it.
  if (name.size() < kFast.size()) return std::nullopt;
  for (std::size_t i = 0; i < kFast.size(); ++i) {
    char c = name[name.size() - kFast.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kFast[i]) return std::nullopt;
  }
  return preview.parent_path() / (name.substr(0, name.size() - kFast.size()) + ".jpg");
}

// The grey decoder's error in its three display forms.
std::string decode_error_text(const std::filesystem::path& path, const std::string& message) {
  // The checks run in order. A missing file gives "io: <path>: No such file or directory" whatever
  // the decoder said; only a file that opens gets the decoder's message.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "io: " + path.string() + ": No such file or directory";
  if (auto file = base::open_regular_file(path); !file) return "io: " + file.message();
  if (message.starts_with("unsupported image format")) return "unsupported: " + message;
  return "failed: " + message;
}

// The grey picture with each byte copied into R, G and B; the size is
// checked in 64 bits before anything is allocated.
Result<thumbnails::RgbImage> widen_gray(const thumbnails::GrayImage& gray) {
  // The width times height times 3 product is checked before anything is allocated; none means the
  // product is too large.
  const auto bytes = thumbnails::checked_image_bytes(gray.width, gray.height, thumbnails::RgbImage::kChannels);
  if (!bytes) return Error{"failed: " + thumbnails::image_too_large_error(gray.width, gray.height).message};
  const std::size_t pixels = *bytes / thumbnails::RgbImage::kChannels;
  // The grey buffer must hold one byte for each pixel.
  if (gray.pixels.size() < pixels) return Error{"failed: grey picture shorter than its size"};
  thumbnails::RgbImage rgb;
  rgb.width = gray.width;
  rgb.height = gray.height;
  rgb.pixels.resize(*bytes);
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb.pixels[i * 3] = gray.pixels[i];
    rgb.pixels[i * 3 + 1] = gray.pixels[i];
    rgb.pixels[i * 3 + 2] = gray.pixels[i];
  }
  return rgb;
}

}  // namespace

std::uint64_t elapsed_ms(Clock::time_point start) { return base::steady_ms_since(start); }

Result<OrientedRgb> load_oriented_rgb(const std::filesystem::path& path, std::uint32_t max_edge) {
  // RAW files are refused here; callers reach RAW through a cached thumbnail or loupe preview.
  if (is_raw_path(path)) return Error{"raw not supported by oriented image loader"};
  ImageLoadTimings t;
  // One decode of the budget until the image is oriented and fitted.
  base::MemoryScope scope;
  auto start = Clock::now();
  auto bytes = thumbnails::read_photo_bytes(path);
  t.read_ms = elapsed_ms(start);
  if (!bytes) return Error{bytes.message()};
  const std::string ext = thumbnails::lowercase_extension(path).value_or("");
  // JPEGs are decoded already scaled to max_edge, so there is no resize step and resize_ms keeps
  // its default. The orientation is read from the file bytes before decoding.
  if (ext == "jpg" || ext == "jpeg") {
    const std::uint32_t orientation = thumbnails::read_exif_orientation(*bytes);
    start = Clock::now();
    auto decoded = thumbnails::decode_jpeg_scaled(*bytes, max_edge);
    t.jpeg_ms = elapsed_ms(start);
    if (!decoded) return Error{decoded.message()};
    start = Clock::now();
    thumbnails::RgbImage upright = thumbnails::apply_exif_orientation(std::move(decoded).value(), orientation);
    t.orient_ms = elapsed_ms(start);
    return OrientedRgb{std::move(upright), t};
  }
  // Any other file: the format comes from the content, not the name.
  start = Clock::now();
  // Each try overwrites the result, so when every guess fails the error is the last one's, that of
  // "jpg".
  Result<thumbnails::RgbImage> decoded = Error{"unsupported image format"};
  // "jpg" comes last, so a JPEG under another extension is still decoded by its content.
  for (std::string_view guess : {"png", "tif", "webp", "bmp", "jpg"}) {
    decoded = thumbnails::decode_image_bytes(*bytes, guess);
    if (decoded) break;
  }
  t.jpeg_ms = elapsed_ms(start);
  if (!decoded) return Error{decoded.message()};
  start = Clock::now();
  thumbnails::RgbImage image = std::move(decoded).value();
  // A max_edge of 0 means no fit; otherwise a larger picture is area-resized so its longer side
  // fits max_edge.
  if (max_edge > 0 && longer_side(image) > max_edge) {
    auto [w, h] = thumbnails::fit_size(image.width, image.height, max_edge);
    image = thumbnails::resize_area(image, w, h);
  }
  t.resize_ms = elapsed_ms(start);
  return OrientedRgb{std::move(image), t};
}

// A missing file, a failed decode or a picture smaller than min_edge all give none; the error is
// dropped so that the caller can fall back.
std::optional<AnalysisImage> load_preview_candidate(const std::filesystem::path& path, std::uint32_t max_edge,
                                                    std::uint32_t min_edge) {
  if (!regular_file_exists(path)) return std::nullopt;
  auto loaded = load_oriented_rgb(path, max_edge);
  if (!loaded || longer_side(loaded->first) < min_edge) return std::nullopt;
  return AnalysisImage{std::move(loaded->first), "generated_preview", loaded->second};
}

Result<OrientedRgb> load_original_hires(const std::filesystem::path& original_path, std::uint32_t max_edge,
                                        const std::optional<PreviewCacheRef>& cache) {
  if (!is_raw_path(original_path)) return load_oriented_rgb(original_path, max_edge);
  // For example max_edge 1024 is above 480 and is refused, because the fit preview serves RAW
  // files; at 480 or below the embedded thumbnail from the cache is decoded.
  if (max_edge > kRawThumbEdge) return Error{"raw hires is served by the standard fit preview"};
  if (!cache) return Error{"raw hires requires preview cache"};
  auto thumb = thumbnails::preview_from_raw_thumb(cache->previews_dir, cache->album_id, original_path);
  if (!thumb) return Error{"raw fast thumb unavailable"};
  return load_oriented_rgb(*thumb, max_edge);
}

Result<AnalysisImage> decode_photo_rgb(const std::optional<std::filesystem::path>& preview_path,
                                       const std::filesystem::path& original_path, std::uint32_t max_edge,
                                       const std::optional<PreviewCacheRef>& cache) {
  // For example max_edge 1024 gives min(512, 256) = 256, max_edge 300 gives 150, and max_edge 0
  // gives 1.
  const std::uint32_t min_edge = preview_min_edge(max_edge);
  if (preview_path) {
    // A fast thumbnail is too small to analyse: its HQ sibling stands in.
    auto sibling = hq_sibling_of_fast(*preview_path);
    // When the name ends in _fast.jpg only the sibling is tried.
    auto found = load_preview_candidate(sibling ? *sibling : *preview_path, max_edge, min_edge);
    if (found) return std::move(*found);
  }
  if (cache) {
    const auto start = Clock::now();
    // Timings from making the preview are recorded only when its result is the one used.
    auto made = thumbnails::generate_preview(cache->previews_dir, cache->album_id, original_path.string());
    const std::uint64_t ensure_ms = elapsed_ms(start);
    if (made) {
      if (auto found = load_preview_candidate(made->preview_path, max_edge, min_edge)) {
        found->timings.hq_ensure_ms = ensure_ms;
        found->timings.raw_to_jpeg_ms = made->raw_to_jpeg_ms;
        return std::move(*found);
      }
    }
  }
  // A failed colour decode is dropped; the grey decode is the last resort.
  if (auto colour = load_oriented_rgb(original_path, max_edge))
    return AnalysisImage{std::move(colour->first), "original_color", colour->second};
  AnalysisImage out;
  out.source = "original_gray";
  auto start = Clock::now();
  auto gray = thumbnails::decode_for_analysis(original_path, std::nullopt, max_edge, nullptr);
  out.timings.jpeg_ms = elapsed_ms(start);
  // Only the grey decoder's failure is reported, in one of the forms made by decode_error_text.
  if (!gray) return Error{decode_error_text(original_path, gray.message())};
  start = Clock::now();
  auto widened = widen_gray(gray->image);
  if (!widened) return widened.error();
  out.image = std::move(widened).value();
  out.timings.resize_ms = elapsed_ms(start);
  return out;
}

Result<AnalysisImage> load_analysis_image(const std::optional<std::filesystem::path>& preview_path,
                                          const std::filesystem::path& original_path, std::uint32_t max_edge,
                                          const std::optional<PreviewCacheRef>& cache) {
  // With a cache, a RAW file's fit preview is rendered when needed; for any other file only a fit
  // preview that already exists in the cache is used.
  if (cache) {
    std::optional<std::filesystem::path> fit;
    if (is_raw_path(original_path)) {
      fit = thumbnails::render_loupe_preview(cache->previews_dir, cache->album_id, original_path.string(),
                                             thumbnails::LoupeTier::kFit);
    } else {
      fit = thumbnails::loupe_cache_path(cache->previews_dir, cache->album_id, original_path,
                                         thumbnails::LoupeTier::kFit);
      if (fit && !regular_file_exists(*fit)) fit.reset();
    }
    if (fit) {
      // A min_edge of 1 here lets a fit preview of any size serve.
      if (auto found = load_preview_candidate(*fit, max_edge, 1)) {
        found->source = "fit_standard";
        return std::move(*found);
      }
    }
    // For a RAW file this always fails, because load_original_hires refuses edges above 480; so
    // only other files can succeed here.
    if (max_edge > kRawThumbEdge) {
      if (auto hires = load_original_hires(original_path, max_edge, cache))
        return AnalysisImage{std::move(hires->first), "original_color_hires", hires->second};
    }
  }
  auto base = decode_photo_rgb(preview_path, original_path, max_edge, cache);
  // A result whose longer side reaches max_edge is returned as it is. For example, with max_edge
  // 1024 a result of 512 goes on to try high resolution.
  if (base && longer_side(base->image) >= max_edge) return base;
  auto hires = load_original_hires(original_path, max_edge, cache);
  // If the high-resolution load fails, the first result stands, even when it is an error.
  if (!hires) return base;
  const std::uint32_t hires_edge = longer_side(hires->first);
  if (!base) {
    // When both fail to give a picture, the first result's error is returned.
    if (hires_edge == 0) return base;
    return AnalysisImage{std::move(hires->first), "original_color_hires", hires->second};
  }
  // Only a strictly larger picture replaces the first result; a tie keeps the first.
  if (hires_edge > longer_side(base->image))
    return AnalysisImage{std::move(hires->first), "original_color_hires", hires->second};
  return base;
}

}  // namespace lumvane::cull

// Lock discipline: every section that touches ZoomWindowState copies out or
// stores under `mu` and releases it before decoding, so the state can change
// between sections; each section re-checks what it needs (stamps, the cache
// before a store). Window files are written under the lock, so two requests
// never write one file at once.
#include "thumbnails/zoom_window.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "base/memory_budget.h"
#include "base/debug_log.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/jpeg_region_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/photo_file_read.h"
#include "thumbnails/photo_file_types.h"
#include "thumbnails/raw_decode.h"
#include "thumbnails/zoom_window_geometry.h"

namespace lumvane::thumbnails {
namespace {

using Lock = std::lock_guard<std::mutex>;
using SharedJpeg = std::shared_ptr<const std::string>;
using SharedFrame = std::shared_ptr<const RgbImage>;

// What every step of one request needs.
struct Request {
  ZoomWindowState& state;
  const std::filesystem::path& previews_root;
  std::int64_t album_id;
  const FileStamp& stamp;
  const ZoomFractions& rect;
  std::uint32_t max_edge;  // clamped
  bool high_quality;
};

// REQUIRES: state.mu held.
void clear_frames_of_other_photo(ZoomWindowState& state, const FileStamp& stamp) {
  if (state.frames.stamp && *state.frames.stamp != stamp) state.frames = {};
}

// REQUIRES: state.mu held. A conversion error is a miss, not a failure.
std::optional<ZoomWindow> lookup_jpeg_window(const Request& r) {
  const JpegWindowInfo& info = r.state.jpeg_info;
  if (!info.stamp || *info.stamp != r.stamp) return std::nullopt;
  auto rect = zoom_rect_to_pixels(r.rect.x, r.rect.y, r.rect.width, r.rect.height, info.width, info.height);
  if (!rect) return std::nullopt;
  return find_cached_window(r.state.cache, {r.stamp, *rect, r.max_edge, false});
}

// The asked columns of a region that the decoder may have widened to the
// left to a block boundary.
Result<RgbImage> trim_decoded_window(JpegRegion region, std::uint32_t width, std::uint32_t height) {
  if (region.height != height || region.width < width) return Error{"zoom window decode did not match the rect"};
  RgbImage out{width, height, std::move(region.pixels)};
  if (region.width == width) return out;
  const std::size_t from_stride = std::size_t{region.width} * 3;
  const std::size_t to_stride = std::size_t{width} * 3;
  const std::size_t skip = from_stride - to_stride;
  for (std::uint32_t row = 0; row < height; ++row) {
    std::copy_n(out.pixels.begin() + row * from_stride + skip, to_stride, out.pixels.begin() + row * to_stride);
  }
  out.pixels.resize(to_stride * height);
  return out;
}

// Encodes without the lock, then stores unless another request stored the
// same window meanwhile.
Result<ZoomWindow> encode_and_store(const Request& r, const ZoomCacheKey& key, ZoomWindow window,
                                    const RgbImage& image) {
  auto jpeg = encode_zoom_jpeg(image);
  if (!jpeg) return jpeg.error();
  Lock lock(r.state.mu);
  if (auto hit = find_cached_window(r.state.cache, key)) return *hit;
  return store_zoom_window(r.state.cache, r.previews_root, r.album_id, key, std::move(window), *jpeg);
}

// A window cut from JPEG data (a JPEG file or a RAW file's embedded JPEG):
// only the window's rows and block columns are decoded.
Result<ZoomWindow> jpeg_zoom_window(const Request& r, std::string_view bytes) {
  const auto stored_size = read_image_dimensions(bytes);
  if (!stored_size) return Error{"jpeg header unreadable"};
  const auto [ws, hs] = *stored_size;
  const std::uint32_t o = read_exif_orientation(bytes);
  const bool turned = o >= 5 && o <= 8;
  const std::uint32_t w = turned ? hs : ws;
  const std::uint32_t h = turned ? ws : hs;
  auto rect = zoom_rect_to_pixels(r.rect.x, r.rect.y, r.rect.width, r.rect.height, w, h);
  if (!rect) return rect.error();
  // Windows cut from JPEG data never depend on the quality flag.
  const ZoomCacheKey key{r.stamp, *rect, r.max_edge, false};
  auto upright = decode_upright_jpeg_window(bytes, o, ws, hs, *rect);
  if (!upright) return upright.error();
  RgbImage image = fit_to_max_edge(std::move(*upright), r.max_edge);
  {
    Lock lock(r.state.mu);
    r.state.jpeg_info = {r.stamp, w, h};
  }
  return encode_and_store(r, key, {{}, rect->x, rect->y, rect->width, rect->height, w, h}, image);
}

Result<ZoomWindow> jpeg_file_window(const Request& r) {
  {
    Lock lock(r.state.mu);
    clear_frames_of_other_photo(r.state, r.stamp);
    if (auto hit = lookup_jpeg_window(r)) return *hit;
  }
  auto bytes = read_photo_bytes(r.stamp.path);
  if (!bytes) return bytes.error();
  return jpeg_zoom_window(r, *bytes);
}

// The RAW file's embedded JPEG when its longer side reaches 2048 pixels (by
// the size the decoder reports or the JPEG header's); none otherwise. Any
// failure to read it only means there is none.
SharedJpeg read_usable_embedded_jpeg(const std::string& path) {
  auto handle = raw_open(path);
  if (!handle) return nullptr;
  auto thumb = raw_jpeg_thumb(*handle);
  if (!thumb) return nullptr;
  const auto header = read_image_dimensions(thumb->bytes).value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
  const auto reported = [](std::int32_t side) { return side > 0 ? static_cast<std::uint32_t>(side) : 0u; };
  const std::uint32_t longest =
      std::max({reported(thumb->width), reported(thumb->height), header.first, header.second});
  if (longest < kMinEmbeddedZoomEdgePx) return nullptr;
  return std::make_shared<const std::string>(std::move(thumb->bytes));
}

// The half- or full-size demosaic of the RAW file, upright. The decoder
// refuses a sensor over the pixel limit before it unpacks anything.
Result<SharedFrame> demosaic_frame(const std::string& path, bool full) {
  auto handle = raw_open(path);
  if (!handle) return handle.error();
  const std::int32_t flip = rawshim_flip(handle->get());
  auto rgb = full ? raw_full_size_rgb(*handle) : raw_half_size_rgb(*handle);
  if (!rgb) return rgb.error();
  const auto needed = checked_image_bytes(rgb->width, rgb->height, 3);
  if (!needed || rgb->pixels.size() < *needed) {
    return Error{full ? "raw full zoom frame is short" : "raw half zoom frame is short"};
  }
  rgb->pixels.resize(*needed);
  RgbImage image{rgb->width, rgb->height, std::move(rgb->pixels)};
  return std::make_shared<const RgbImage>(apply_libraw_flip(std::move(image), flip));
}

// REQUIRES: state.mu held. High quality takes the full frame; otherwise the
// half frame, else a full one that is already there.
SharedFrame chosen_frame(const FrameCache& frames, bool high_quality) {
  if (high_quality) return frames.full;
  return frames.half ? frames.half : frames.full;
}

Result<ZoomWindow> demosaic_window(const Request& r) {
  SharedFrame frame;
  {
    Lock lock(r.state.mu);
    if (r.state.frames.stamp != r.stamp) r.state.frames = {r.stamp, nullptr, nullptr};
    frame = chosen_frame(r.state.frames, r.high_quality);
  }
  if (!frame) {
    auto decoded = demosaic_frame(r.stamp.path, r.high_quality);
    if (!decoded) return decoded.error();
    Lock lock(r.state.mu);
    // The latest decode wins, even if another photo was zoomed meanwhile.
    if (r.state.frames.stamp != r.stamp) r.state.frames = {r.stamp, nullptr, nullptr};
    (r.high_quality ? r.state.frames.full : r.state.frames.half) = *decoded;
    frame = chosen_frame(r.state.frames, r.high_quality);
  }
  if (!frame) return Error{"raw zoom frame missing"};
  auto rect = zoom_rect_to_pixels(r.rect.x, r.rect.y, r.rect.width, r.rect.height, frame->width, frame->height);
  if (!rect) return rect.error();
  const ZoomCacheKey key{r.stamp, *rect, r.max_edge, r.high_quality};
  {
    Lock lock(r.state.mu);
    if (auto hit = find_cached_window(r.state.cache, key)) return *hit;
  }
  RgbImage image = fit_to_max_edge(crop_image(*frame, *rect), r.max_edge);
  return encode_and_store(r, key,
                          {{}, rect->x, rect->y, rect->width, rect->height, frame->width, frame->height}, image);
}

Result<ZoomWindow> raw_file_window(const Request& r) {
  SharedJpeg jpeg;
  bool known = false;
  {
    Lock lock(r.state.mu);
    if (r.state.embedded.stamp == r.stamp) {
      jpeg = r.state.embedded.jpeg;
      known = true;
    }
  }
  if (!known) {
    jpeg = read_usable_embedded_jpeg(r.stamp.path);
    Lock lock(r.state.mu);
    r.state.embedded = {r.stamp, jpeg};
  }
  if (jpeg) {
    {
      Lock lock(r.state.mu);
      clear_frames_of_other_photo(r.state, r.stamp);
      if (auto hit = lookup_jpeg_window(r)) return *hit;
    }
    auto window = jpeg_zoom_window(r, *jpeg);
    if (window) return window;
    base::push_debug_log("[zoom_window] embedded jpeg window failed, using raw demosaic: " + window.message());
  }
  return demosaic_window(r);
}

}  // namespace

Result<RgbImage> decode_upright_jpeg_window(std::string_view bytes, std::uint32_t orientation,
                                            std::uint32_t stored_width, std::uint32_t stored_height,
                                            const ZoomRect& upright) {
  const ZoomRect s = upright_rect_to_stored(upright, orientation, stored_width, stored_height);
  if (stored_width == 0 || stored_height == 0 || s.width == 0 || s.height == 0 ||
      std::uint64_t{s.x} + s.width > stored_width || std::uint64_t{s.y} + s.height > stored_height) {
    return Error{kZoomRectEmpty};
  }
  auto region = decode_jpeg_region(bytes, s.x, s.y, s.width, s.height);
  if (!region) return region.error();
  if (region->components != 3) return Error{"zoom window decode was not rgb8"};
  auto trimmed = trim_decoded_window(std::move(*region), s.width, s.height);
  if (!trimmed) return trimmed.error();
  return apply_exif_orientation(std::move(*trimmed), orientation);
}

Result<std::optional<ZoomWindow>> render_zoom_window(ZoomWindowState& state,
                                                     const std::filesystem::path& previews_root,
                                                     std::int64_t album_id, const std::string& file_path,
                                                     const ZoomFractions& rect, std::uint32_t max_edge,
                                                     bool high_quality) {
  const auto ext = lowercase_extension(file_path);
  const bool jpeg = ext && is_jpeg_extension(*ext);
  if (!jpeg && !(ext && is_raw_extension(*ext))) return std::optional<ZoomWindow>{};
  // Decoding the photo counts as one decode of the budget until this ends.
  base::MemoryScope decode_memory;
  try {
    auto stamp = read_file_stamp(file_path);
    if (!stamp) return stamp.error();
    const Request r{state, previews_root, album_id, *stamp, rect, clamp_zoom_edge(max_edge), high_quality};
    auto window = jpeg ? jpeg_file_window(r) : raw_file_window(r);
    if (!window) return window.error();
    return std::optional<ZoomWindow>(std::move(*window));
  } catch (const std::exception& e) {
    // Out of memory or a file-system surprise: an error for this request only.
    return Error{e.what()};
  }
}

}  // namespace lumvane::thumbnails

// Zoom windows of library photos: the visible part of a photo cut at full
// detail from the best source at hand (a JPEG's own data, a RAW file's large
// embedded JPEG, else its half- or full-size demosaic), turned upright, fitted
// to the wanted edge and written as a cached file. The decoded sources of the
// photo zoomed last stay in memory so that panning stays cheap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "thumbnails/decoded_image.h"
#include "thumbnails/zoom_window_cache.h"

namespace lumvane::thumbnails {

// The demosaiced frames of one RAW photo, already upright. Shared and
// read-only, so a request keeps using a frame after the lock is released and
// another photo has replaced it.
struct FrameCache {
  std::optional<FileStamp> stamp;
  std::shared_ptr<const RgbImage> half;
  std::shared_ptr<const RgbImage> full;
};

// The upright size of the JPEG data the last JPEG window was cut from (a JPEG
// file, or a RAW file's embedded JPEG; the stamp is the photo file's own).
struct JpegWindowInfo {
  std::optional<FileStamp> stamp;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The embedded JPEG of one RAW photo when it is large enough to zoom into;
// a null jpeg remembers that there is none, so the file is not opened again.
struct EmbeddedJpegCache {
  std::optional<FileStamp> stamp;
  std::shared_ptr<const std::string> jpeg;
};

// One per process, held by the application and handed to every request.
// The lock is held only to read or replace members and to write a window
// file; decoding, cropping, fitting and encoding run without it, so one slow
// RAW does not hold up other requests.
struct ZoomWindowState {
  ZoomWindowState() = default;
  ZoomWindowState(const ZoomWindowState&) = delete;
  ZoomWindowState& operator=(const ZoomWindowState&) = delete;

  std::mutex mu;
  // Guarded by mu.
  ZoomWindowCache cache;
  FrameCache frames;
  JpegWindowInfo jpeg_info;
  EmbeddedJpegCache embedded;
};

// A rectangle in fractions of the upright image; values outside 0..1 are clamped.
struct ZoomFractions {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// A RAW file's embedded JPEG is used when its longer side reaches this.
inline constexpr std::uint32_t kMinEmbeddedZoomEdgePx = 2048;

// The upright window `upright` (pixels of the upright image) of JPEG data
// stored stored_width x stored_height with EXIF orientation `orientation`:
// only the stored rows and block columns under it are decoded, then it is
// turned upright. Errors: "zoom window rect is empty" when it falls outside
// the stored image, the decoder's text, "zoom window decode was not rgb8",
// "zoom window decode did not match the rect". Thread-safe.
Result<RgbImage> decode_upright_jpeg_window(std::string_view bytes, std::uint32_t orientation,
                                            std::uint32_t stored_width, std::uint32_t stored_height,
                                            const ZoomRect& upright);

// The window of `file_path` (extension compared in lower case: "jpg"/"jpeg",
// or a RAW extension), written into previews_root/<album id>/. None: any other
// file (unsupported, not an error). max_edge is clamped to 32..4096;
// high_quality picks the full-size RAW frame over the half-size one. Errors:
// the texts of reading the file, the rectangle, the decoders and the writer.
// A failed window from a RAW file's embedded JPEG is logged and the demosaic
// answers instead. Thread-safe.
Result<std::optional<ZoomWindow>> render_zoom_window(ZoomWindowState& state,
                                                     const std::filesystem::path& previews_root,
                                                     std::int64_t album_id, const std::string& file_path,
                                                     const ZoomFractions& rect, std::uint32_t max_edge,
                                                     bool high_quality);

}  // namespace lumvane::thumbnails

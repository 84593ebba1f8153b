/*
 * Connects the JSON side to the renderer. It parses the loupe's record and hands its fields to
 * render_zoom_window with the shared state. It then turns the window, or its absence, into a
 * response whose JSON keys keep a fixed order. zoom_window_for_edit is a separate path for images
 * edit sessions already hold: it uses no state, cache or orientation. It validates the rectangle
 * and the buffer length before cropping, then fits and writes.
 */
#include "thumbnails/zoom_window_request.h"

#include <limits>

#include "base/json_reader.h"
#include "base/utf8.h"
#include "thumbnails/zoom_window_geometry.h"

namespace lumvane::thumbnails {
namespace {

// IEEE conversion: a double beyond the float range becomes an infinity,
// which the rectangle check then refuses.
static_assert(std::numeric_limits<float>::is_iec559);

// Every fraction passes through double first, so a value such as 0.1 ends up as the nearest float.
float read_f32(const nlohmann::json& v) { return static_cast<float>(base::read_f64(v)); }

}  // namespace

RequestZoomWindowRequest read_request_zoom_window_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "RequestZoomWindowRequest",
                            {"albumId", "filePath", "x", "y", "width", "height", "maxEdge", "highQuality"});
  RequestZoomWindowRequest r;
  r.album_id = base::read_i64(fields.required("albumId"));
  r.file_path = fields.text("filePath");
  r.x = read_f32(fields.required("x"));
  r.y = read_f32(fields.required("y"));
  r.width = read_f32(fields.required("width"));
  r.height = read_f32(fields.required("height"));
  r.max_edge = base::read_u32(fields.required("maxEdge"));
  // An absent highQuality leaves the optional empty; request_zoom_window reads that as false.
  if (const nlohmann::json* hq = fields.optional("highQuality")) r.high_quality = base::read_bool(*hq);
  return r;
}

nlohmann::ordered_json to_json(const ZoomWindowResponse& response) {
  nlohmann::ordered_json out;
  out["supported"] = response.supported;
  // A JSON null keeps the previewPath key present even when there is no path.
  out["previewPath"] = response.preview_path ? nlohmann::ordered_json(*response.preview_path) : nullptr;
  out["x"] = response.x;
  out["y"] = response.y;
  out["width"] = response.width;
  out["height"] = response.height;
  out["imageWidth"] = response.image_width;
  out["imageHeight"] = response.image_height;
  return out;
}

Result<ZoomWindowResponse> request_zoom_window(ZoomWindowState& state, const std::filesystem::path& previews_root,
                                               const RequestZoomWindowRequest& request) {
  // The fractions and max_edge go through raw; render_zoom_window clamps the edge and checks the
  // rectangle.
  auto window = render_zoom_window(state, previews_root, request.album_id, request.file_path,
                                   {request.x, request.y, request.width, request.height}, request.max_edge,
                                   request.high_quality.value_or(false));
  if (!window) return window.error();
  // A value-initialized response means supported false, a null path and all zeros.
  if (!*window) return ZoomWindowResponse{};
  const ZoomWindow& w = **window;
  // The lossy conversion keeps the JSON text UTF-8 even when the path's native bytes are not.
  return ZoomWindowResponse{true,         base::to_utf8_lossy(w.path.native()), w.x, w.y, w.width, w.height,
                            w.image_width, w.image_height};
}

Result<ZoomWindow> zoom_window_for_edit(const RgbImage& image, const ZoomFractions& rect, std::uint32_t max_edge,
                                        const std::filesystem::path& target) {
  auto pixels = zoom_rect_to_pixels(rect.x, rect.y, rect.width, rect.height, image.width, image.height);
  if (!pixels) return pixels.error();
  // crop_image reads without bounds, so the length is checked first, with a size_t product:
  // 4000x3000 needs 36,000,000 bytes. Because the rectangle is checked before this, a bad
  // rectangle errors without touching the pixels.
  if (image.pixels.size() < std::size_t{image.width} * image.height * 3) return Error{"zoom window rgb short"};
  RgbImage window = fit_to_max_edge(crop_image(image, *pixels), clamp_zoom_edge(max_edge));
  if (Status written = write_zoom_jpeg(window, target); !written) return written.error();
  // The rectangle returned is in source pixels, not in the fitted output's, so its size can exceed
  // the written JPEG's.
  return ZoomWindow{target, pixels->x, pixels->y, pixels->width, pixels->height, image.width, image.height};
}

}  // namespace lumvane::thumbnails

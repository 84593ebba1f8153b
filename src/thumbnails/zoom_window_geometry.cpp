/*
 * Holds the pure arithmetic behind zoom windows. It turns a request's fractional rectangle into a
 * non-empty pixel rectangle, clamps and fits the output edge, and maps an upright rectangle back
 * onto the stored pixels of an EXIF orientation. It also copies a rectangle out of packed 3-byte
 * RGB rows. Unsigned sums and differences saturate instead of wrapping, so extreme inputs give
 * pinned values rather than wrapped ones. zoom_window_for_edit shows the usual order: pixels,
 * crop, fit.
 */
#include "thumbnails/zoom_window_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/saturating_cast.h"
#include "thumbnails/image_resize.h"

namespace lumvane::thumbnails {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

float clamp_unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

std::uint32_t saturating_u32(float v) { return base::saturating_cast<std::uint32_t>(v); }

// a > max - b is exactly when a + b would wrap; add_sat(max, 1) stays max.
std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) { return a > kU32Max - b ? kU32Max : a + b; }
std::uint32_t sub_sat(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

}  // namespace

Result<ZoomRect> zoom_rect_to_pixels(float x, float y, float width, float height, std::uint32_t image_width,
                                     std::uint32_t image_height) {
  // NaN must be refused here, because std::clamp returns a NaN unchanged and flooring it has no
  // meaningful pixel value.
  if (image_width == 0 || image_height == 0 || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) ||
      !std::isfinite(height)) {
    return Error{kZoomRectInvalid};
  }
  const float left = clamp_unit(x);
  const float top = clamp_unit(y);
  // Right and bottom come from the clamped sums, so a negative width gives right before left; the
  // max below then widens it to one pixel.
  const float right = clamp_unit(x + width);
  const float bottom = clamp_unit(y + height);
  const float fw = static_cast<float>(image_width);
  const float fh = static_cast<float>(image_height);
  // Left and top floor, right and bottom ceil, so every partly covered pixel is included. For x
  // 0.25, width 0.5 and a side of 1001: 250.25 gives 250, 750.75 gives 751, so the width is 501.
  const std::uint32_t l = saturating_u32(std::floor(left * fw));
  const std::uint32_t t = saturating_u32(std::floor(top * fh));
  const std::uint32_t r0 = saturating_u32(std::ceil(right * fw));
  const std::uint32_t b0 = saturating_u32(std::ceil(bottom * fh));
  // r is at least l + 1 but never past the side. For x 0.5, width -0.2 and a side of 100: l is 50,
  // r0 is 30, r is 51. For x at 1, l is 100 and r is also 100, which gives the empty error.
  const std::uint32_t r = std::max(std::min(image_width, add_sat(l, 1)), std::min(image_width, r0));
  const std::uint32_t b = std::max(std::min(image_height, add_sat(t, 1)), std::min(image_height, b0));
  if (r <= l || b <= t) return Error{kZoomRectEmpty};
  return ZoomRect{l, t, r - l, b - t};
}

std::uint32_t clamp_zoom_edge(std::uint32_t max_edge) { return std::clamp(max_edge, kMinZoomEdgePx, kMaxZoomEdgePx); }

RgbImage fit_to_max_edge(RgbImage image, std::uint32_t max_edge) {
  const std::uint32_t longer = std::max(image.width, image.height);
  if (longer <= max_edge) return image;
  // For 6000x4000 and an edge of 2048, s is about 0.3413, giving 2048x1365. The max with 1 keeps a
  // 5000x1 strip from shrinking to a zero height.
  const float s = static_cast<float>(max_edge) / static_cast<float>(longer);
  auto side = [s](std::uint32_t d) {
    return std::max<std::uint32_t>(1, saturating_u32(std::round(static_cast<float>(d) * s)));
  };
  return resize_triangle(image, side(image.width), side(image.height));
}

ZoomRect upright_rect_to_stored(const ZoomRect& r, std::uint32_t orientation, std::uint32_t ws, std::uint32_t hs) {
  const std::uint32_t right = add_sat(r.x, r.width);
  const std::uint32_t bottom = add_sat(r.y, r.height);
  // Orientations 5 to 8 store the image transposed, so the x and y sources and the width and
  // height swap. For case 6 with stored height 100, upright {10,20,30,40} maps to {20,60,40,30}.
  switch (orientation) {
    case 2: return {sub_sat(ws, right), r.y, r.width, r.height};
    case 3: return {sub_sat(ws, right), sub_sat(hs, bottom), r.width, r.height};
    case 4: return {r.x, sub_sat(hs, bottom), r.width, r.height};
    case 5: return {r.y, r.x, r.height, r.width};
    case 6: return {r.y, sub_sat(hs, right), r.height, r.width};
    case 7: return {sub_sat(ws, bottom), sub_sat(hs, right), r.height, r.width};
    case 8: return {sub_sat(ws, bottom), r.x, r.height, r.width};
    default: return r;
  }
}

// There is no bounds check, so a caller must have checked the rectangle and the buffer length
// first. zoom_window_for_edit does both.
RgbImage crop_image(const RgbImage& image, const ZoomRect& rect) {
  RgbImage out{rect.width, rect.height, {}};
  const std::size_t row_bytes = std::size_t{rect.width} * 3;
  out.pixels.resize(row_bytes * rect.height);
  for (std::uint32_t row = 0; row < rect.height; ++row) {
    // The source stride is the full image width times 3. size_t math keeps large row offsets from
    // overflowing 32 bits.
    const std::size_t from = ((std::size_t{rect.y} + row) * image.width + rect.x) * 3;
    std::memcpy(out.pixels.data() + row * row_bytes, image.pixels.data() + from, row_bytes);
  }
  return out;
}

}  // namespace lumvane::thumbnails

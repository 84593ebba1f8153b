// The pure arithmetic of zoom windows: a rectangle in fractions of the
// upright image to pixels, the clamp and fit of the output edge, the mapping
// of an upright rectangle onto the stored pixels of an EXIF orientation, and
// cropping. All functions are pure and thread-safe.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

inline constexpr const char* kZoomRectInvalid = "zoom window rect is invalid";
inline constexpr const char* kZoomRectEmpty = "zoom window rect is empty";

inline constexpr std::uint32_t kMinZoomEdgePx = 32;
inline constexpr std::uint32_t kMaxZoomEdgePx = 4096;

// In pixels of the image the window is cut from.
struct ZoomRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ZoomRect&) const = default;
};

// Edges clamped to 0..1, left and top floored, right and bottom ceiled; a
// window always holds at least one pixel and stays inside the image. Errors:
// kZoomRectInvalid for a value that is not finite or an image side of 0;
// kZoomRectEmpty when x or y is at 1 or beyond.
Result<ZoomRect> zoom_rect_to_pixels(float x, float y, float width, float height, std::uint32_t image_width,
                                     std::uint32_t image_height);

// The wanted output edge clamped to 32..4096.
std::uint32_t clamp_zoom_edge(std::uint32_t max_edge);

// Unchanged when its longer side is at most max_edge; else shrunk with the
// triangle filter to max(1, round(side * max_edge / longer)).
RgbImage fit_to_max_edge(RgbImage image, std::uint32_t max_edge);

// The stored-pixel rectangle that turns into `upright` under EXIF orientation
// `orientation` of a stored image stored_width x stored_height (sums stop at
// the largest 32-bit value, differences at 0). Values other than 2..8 map as 1.
ZoomRect upright_rect_to_stored(const ZoomRect& upright, std::uint32_t orientation, std::uint32_t stored_width,
                                std::uint32_t stored_height);

// A copy of `rect` of the image. REQUIRES: rect lies inside the image.
RgbImage crop_image(const RgbImage& image, const ZoomRect& rect);

}  // namespace lumvane::thumbnails

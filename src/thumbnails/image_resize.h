// Our two resampling filters and the fit-within size rule that every shrink
// of a decoded image uses.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

// The size that fits width x height inside edge x edge keeping the aspect
// ratio: ratio = min(edge / width, edge / height), each side rounded half away
// from zero and at least 1. Enlarges when the image is smaller than the edge.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t edge);

// Area averaging: each target pixel is the mean of the source area it covers.
RgbImage resize_area(const RgbImage& src, std::uint32_t width, std::uint32_t height);
GrayImage resize_area(const GrayImage& src, std::uint32_t width, std::uint32_t height);

// Triangle (linear) filter: support 1.0, widened by the shrink factor so every
// source pixel contributes when shrinking; the vertical pass runs first on f32
// intermediates, and results are rounded half away from zero into 0..255.
RgbImage resize_triangle(const RgbImage& src, std::uint32_t width, std::uint32_t height);
GrayImage resize_triangle(const GrayImage& src, std::uint32_t width, std::uint32_t height);

// Borrowed packed RGB rows (no padding): width * height * 3 bytes.
struct RgbView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The window [x0, x0 + window_w) x [y0, y0 + window_h) of the source
// triangle-resized to target_w x target_h, as packed RGB rows of window_w
// pixels: the same values as resizing the whole image, without paying for the
// pixels a crop throws away.
// REQUIRES: a non-empty source and target; the window inside the target.
std::vector<std::uint8_t> resize_triangle_window(const RgbView& src, std::uint32_t target_w, std::uint32_t target_h,
                                                 std::uint32_t x0, std::uint32_t y0, std::uint32_t window_w,
                                                 std::uint32_t window_h);

}  // namespace lumvane::thumbnails

// Our two resampling filters and the fit-within size rule that every shrink
// of a decoded image uses.
#pragma once

#include <cstdint>
#include <utility>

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

// Triangle (bilinear) filter, widened by the shrink factor so every source
// pixel contributes when shrinking.
RgbImage resize_triangle(const RgbImage& src, std::uint32_t width, std::uint32_t height);
GrayImage resize_triangle(const GrayImage& src, std::uint32_t width, std::uint32_t height);

}  // namespace lumvane::thumbnails

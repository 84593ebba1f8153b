/*
 * Measures a face's sharpness by converting the widened box to grey with the usual 0.299, 0.587,
 * 0.114 luma weights and taking the Laplacian variance of that patch.
 */
#include "cull/models/face_sharpness.h"

#include <algorithm>
#include <cmath>

#include "base/saturating_cast.h"
#include "thumbnails/laplacian_variance.h"

namespace lumvane::models {

double face_sharpness(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                      const std::array<float, 4>& box) {
  const auto to_u32 = [](float v) { return base::saturating_cast<std::uint32_t>(v); };
  // For box (100, 100, 200, 220): mx = 15, giving left 85 and right 215; my = 120, giving top 58
  // and bottom 238. The result is a 130 x 180 grey patch.
  const float mx = std::fabs(box[2] - box[0]) * 0.15f;
  const float my = std::fabs(box[3] - box[1]);
  const std::uint32_t left = to_u32(std::max(box[0] - mx, 0.0f));
  const std::uint32_t right = to_u32(std::min(box[2] + mx, static_cast<float>(width)));
  // The box is clamped to the image first, so a box wholly outside it gives an empty span and
  // returns 0.0.
  if (left >= right) return 0.0;
  const std::uint32_t top = to_u32(std::max(box[1] - 0.35f * my, 0.0f));
  const std::uint32_t bottom = to_u32(std::min(box[3] + 0.15f * my, static_cast<float>(height)));
  if (top >= bottom) return 0.0;

  thumbnails::GrayImage grey;
  grey.width = right - left;
  grey.height = bottom - top;
  grey.pixels.assign(std::size_t{grey.width} * grey.height, 0);
  for (std::uint32_t y = 0; y < grey.height; ++y) {
    for (std::uint32_t x = 0; x < grey.width; ++x) {
      const std::size_t at = ((std::size_t{top} + y) * width + left + x) * 3;
      // Pixels beyond the buffer are skipped and keep the 0 they were given.
      if (at + 2 >= rgb.size()) continue;
      const float v = 0.299f * rgb[at] + 0.587f * rgb[at + 1] + 0.114f * rgb[at + 2];
      grey.pixels[std::size_t{y} * grey.width + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  return thumbnails::laplacian_variance(grey).variance;
}

}  // namespace lumvane::models

// How sharp one face is: the Laplacian variance of its box, widened by the
// margins the recognition crop uses (15 % left, right and below, 35 % above).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lumvane::models {

// The sharpness of the face box (x1, y1, x2, y2) in a width x height RGB
// image; 0.0 when the widened box holds no pixel of the image or is under
// 3 x 3. Bytes past the buffer count as black, never read. Thread-safe.
double face_sharpness(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                      const std::array<float, 4>& box);

}  // namespace lumvane::models

// Our triangle (linear) resampling of packed 8-bit RGB: support 1.0, widened
// by the shrink factor; the vertical pass runs first on f32 intermediates, and
// results are rounded (half away from zero) and clamped to 0..255. Any window
// of the resized image can be produced alone, with the same values as the
// whole resize, so a crop never pays for the pixels it throws away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumvane::models {

// Borrowed packed RGB rows (no padding): width * height * 3 bytes.
struct RgbView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The window [x0, x0 + window_w) x [y0, y0 + window_h) of the source resized
// to target_w x target_h, as packed RGB rows of window_w pixels.
// REQUIRES: a non-empty source and target; the window inside the target.
std::vector<std::uint8_t> resize_triangle_window(const RgbView& src, std::uint32_t target_w, std::uint32_t target_h,
                                                 std::uint32_t x0, std::uint32_t y0, std::uint32_t window_w,
                                                 std::uint32_t window_h);

}  // namespace lumvane::models

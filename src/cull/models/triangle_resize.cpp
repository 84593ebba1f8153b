/*
 * Resamples a window of an RGB image with a separable triangle filter. taps_for precomputes, for
 * each output row and column of the window, the first source index it reads and its normalised
 * weights. The resize then builds one float row per output row from the vertical taps, and reduces
 * that row to bytes with the horizontal taps. Only the source columns the window's horizontal taps
 * reach are accumulated, which keeps a narrow crop cheap.
 */
#include "cull/models/triangle_resize.h"

#include <algorithm>
#include <cmath>

#include "base/saturating_cast.h"

namespace lumvane::models {

namespace {

// The source positions [left, left + weights.size()) that one target
// position reads, with their normalised weights.
struct Taps {
  std::uint32_t left = 0;
  std::vector<float> weights;
};

float triangle(float x) {
  x = std::fabs(x);
  return x < 1.0f ? 1.0f - x : 0.0f;
}

// Each target position's taps depend only on its own index, which is why a window starting at
// `first` matches the whole resize.
std::vector<Taps> taps_for(std::uint32_t src_size, std::uint32_t target_size, std::uint32_t first,
                           std::uint32_t count) {
  const float ratio = static_cast<float>(src_size) / static_cast<float>(target_size);
  // When shrinking, the kernel is stretched by the ratio so every source pixel contributes.
  // Example, 1280 to 640: ratio 2, widen 2, support 2.
  const float widen = ratio < 1.0f ? 1.0f : ratio;
  const float support = 1.0f * widen;
  std::vector<Taps> all(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    // The centre of the target pixel, in source coordinates.
    const float centre = (static_cast<float>(first + k) + 0.5f) * ratio;
    // At k = 0 of that example: centre 1.0, left floor(-1) clamped to 0, right ceil(3) = 3. That
    // gives source columns 0 to 2; right is kept at least left + 1.
    const auto left = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0,
                                               static_cast<std::int64_t>(src_size) - 1);
    const auto right = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1,
                                                static_cast<std::int64_t>(src_size));
    // The kernel puts a pixel's centre at 0, so compare against the pixel's left edge.
    const float origin = centre - 0.5f;
    Taps& taps = all[k];
    taps.left = static_cast<std::uint32_t>(left);
    float sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      // With origin 0.5 the example's distances are -0.25, 0.25 and 0.75 kernel units, giving
      // weights 0.75, 0.75 and 0.25.
      const float w = triangle((static_cast<float>(i) - origin) / widen);
      taps.weights.push_back(w);
      sum += w;
    }
    // Normalising makes the weights sum to 1 (here 0.43, 0.43, 0.14), so flat areas keep their
    // value where the edge clamp cut taps.
    for (float& w : taps.weights) w /= sum;
  }
  return all;
}

// Rounds first, then saturates, so overshoot cannot wrap past 0 or 255.
std::uint8_t to_byte(float v) { return base::saturating_cast<std::uint8_t>(std::round(v)); }

}  // namespace

std::vector<std::uint8_t> resize_triangle_window(const RgbView& src, std::uint32_t target_w, std::uint32_t target_h,
                                                 std::uint32_t x0, std::uint32_t y0, std::uint32_t window_w,
                                                 std::uint32_t window_h) {
  const std::vector<Taps> rows = taps_for(src.height, target_h, y0, window_h);
  const std::vector<Taps> cols = taps_for(src.width, target_w, x0, window_w);
  const std::size_t src_stride = static_cast<std::size_t>(src.width) * 3;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(window_w) * window_h * 3);
  // The source columns the window's pixels read; the vertical pass needs no others.
  const std::size_t first = static_cast<std::size_t>(cols.front().left) * 3;
  // Taps move right as k grows, so the first and last column taps bound every column the window
  // reads.
  const std::size_t last = static_cast<std::size_t>(cols.back().left + cols.back().weights.size()) * 3;
  // Indexed by absolute source byte, so horizontal taps use their left offsets directly; reused
  // for every output row.
  std::vector<float> row(src_stride);
  for (std::uint32_t y = 0; y < window_h; ++y) {
    // Vertical pass: one row of the intermediate image.
    std::fill(row.begin() + first, row.begin() + last, 0.0f);
    const Taps& v = rows[y];
    for (std::size_t i = 0; i < v.weights.size(); ++i) {
      const std::uint8_t* in = src.pixels + (v.left + i) * src_stride;
      const float w = v.weights[i];
      for (std::size_t j = first; j < last; ++j) row[j] += static_cast<float>(in[j]) * w;
    }
    // Horizontal pass over that row.
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * window_w * 3;
    for (std::uint32_t x = 0; x < window_w; ++x) {
      const Taps& h = cols[x];
      float r = 0, g = 0, b = 0;
      const float* p = row.data() + static_cast<std::size_t>(h.left) * 3;
      for (std::size_t i = 0; i < h.weights.size(); ++i, p += 3) {
        const float w = h.weights[i];
        r += p[0] * w;
        g += p[1] * w;
        b += p[2] * w;
      }
      dst[x * 3] = to_byte(r);
      dst[x * 3 + 1] = to_byte(g);
      dst[x * 3 + 2] = to_byte(b);
    }
  }
  return out;
}

}  // namespace lumvane::models

// Separable resampling. Area averaging resamples rows horizontally into a ring
// and then combines them vertically; the triangle filter runs the vertical
// pass first over only the source columns a window reads, so a crop of the
// resized image costs no more than its own pixels.
#include "thumbnails/image_resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/saturating_cast.h"

namespace lumvane::thumbnails {
namespace {

// Taps of every output coordinate, flat: output i reads source indices
// [first[i], first[i] + count[i]) with weights from offset[i] on.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;
  std::vector<float> weights;
  std::uint32_t max_count = 0;
};

Taps make_area_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double scale = static_cast<double>(src) / dst;
  const double support = scale / 2;
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * scale;
    const double lo = std::max(0.0, center - support);
    const double hi = std::min(static_cast<double>(src), center + support);
    const auto first = std::min(src - 1, base::saturating_cast<std::uint32_t>(std::floor(lo)));
    const auto last = std::clamp<std::uint32_t>(base::saturating_cast<std::uint32_t>(std::ceil(hi)), first + 1, src);
    t.first[i] = first;
    t.count[i] = last - first;
    t.offset[i] = static_cast<std::uint32_t>(t.weights.size());
    t.max_count = std::max(t.max_count, last - first);
    double sum = 0;
    for (std::uint32_t s = first; s < last; ++s) {
      // Overlap of source pixel [s, s+1) with the covered span [lo, hi).
      const double w = std::max(0.0, std::min<double>(s + 1, hi) - std::max<double>(s, lo));
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    float* w = t.weights.data() + t.offset[i];
    for (std::uint32_t k = 0; k < t.count[i]; ++k) {
      w[k] = sum > 0 ? static_cast<float>(w[k] / sum) : (k == 0 ? 1.0f : 0.0f);
    }
  }
  return t;
}

std::uint8_t to_byte(float v) {
  return base::saturating_cast<std::uint8_t>(v + 0.5f);
}

// One source row resampled horizontally into out_width * ch floats.
template <std::uint32_t ch>
void resample_row(const std::uint8_t* row, const Taps& t, std::uint32_t out_width, float* dst) {
  for (std::uint32_t x = 0; x < out_width; ++x) {
    const std::uint8_t* p = row + std::size_t{t.first[x]} * ch;
    const float* w = t.weights.data() + t.offset[x];
    float acc[ch] = {};
    for (std::uint32_t k = 0; k < t.count[x]; ++k, p += ch) {
      for (std::uint32_t c = 0; c < ch; ++c) acc[c] += w[k] * p[c];
    }
    for (std::uint32_t c = 0; c < ch; ++c) dst[std::size_t{x} * ch + c] = acc[c];
  }
}

// Separable: rows are resampled horizontally on demand into a small ring
// (the rows one output row reads are contiguous and move only forward, so
// each source row is resampled once), then combined vertically into out,
// which holds the target size.
template <class Image>
void resample_area(const Image& src, Image& out) {
  constexpr std::uint32_t ch = Image::kChannels;
  const Taps xt = make_area_taps(src.width, out.width);
  const Taps yt = make_area_taps(src.height, out.height);

  const std::size_t stride = std::size_t{out.width} * ch;
  const std::uint32_t window = yt.max_count;
  std::vector<float> ring(window * stride);
  std::vector<std::int64_t> ring_row(window, -1);
  auto row_at = [&](std::uint32_t sy) {
    const std::size_t slot = sy % window;
    float* dst = ring.data() + slot * stride;
    if (ring_row[slot] != sy) {
      resample_row<ch>(src.pixels.data() + std::size_t{sy} * src.width * ch, xt, out.width, dst);
      ring_row[slot] = sy;
    }
    return static_cast<const float*>(dst);
  };

  out.pixels.resize(std::size_t{out.width} * out.height * ch);
  std::vector<float> acc(stride);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const float* w = yt.weights.data() + yt.offset[y];
    const float* first = row_at(yt.first[y]);
    for (std::size_t i = 0; i < stride; ++i) acc[i] = w[0] * first[i];
    for (std::uint32_t k = 1; k < yt.count[y]; ++k) {
      const float* row = row_at(yt.first[y] + k);
      const float wk = w[k];
      for (std::size_t i = 0; i < stride; ++i) acc[i] += wk * row[i];
    }
    std::uint8_t* dst = out.pixels.data() + y * stride;
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(acc[i]);
  }
}

// The source positions [left, left + weights.size()) that one target
// position of the triangle filter reads, with their normalised weights.
struct TriangleTaps {
  std::uint32_t left = 0;
  std::vector<float> weights;
};

float triangle(float x) {
  x = std::fabs(x);
  return x < 1.0f ? 1.0f - x : 0.0f;
}

// Taps of target positions [first, first + count): support 1.0 widened by the
// shrink factor, computed in f32: model inputs depend on these exact values.
std::vector<TriangleTaps> triangle_taps(std::uint32_t src_size, std::uint32_t target_size, std::uint32_t first,
                                        std::uint32_t count) {
  const float ratio = static_cast<float>(src_size) / static_cast<float>(target_size);
  const float widen = ratio < 1.0f ? 1.0f : ratio;
  const float support = 1.0f * widen;
  std::vector<TriangleTaps> all(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    // The centre of the target pixel, in source coordinates.
    const float centre = (static_cast<float>(first + k) + 0.5f) * ratio;
    const auto left = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0,
                                               static_cast<std::int64_t>(src_size) - 1);
    const auto right = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1,
                                                static_cast<std::int64_t>(src_size));
    // The kernel puts a pixel's centre at 0, so compare against the pixel's left edge.
    const float origin = centre - 0.5f;
    TriangleTaps& taps = all[k];
    taps.left = static_cast<std::uint32_t>(left);
    float sum = 0;
    for (std::int64_t i = left; i < right; ++i) {
      const float w = triangle((static_cast<float>(i) - origin) / widen);
      taps.weights.push_back(w);
      sum += w;
    }
    for (float& w : taps.weights) w /= sum;
  }
  return all;
}

std::uint8_t round_to_byte(float v) { return base::saturating_cast<std::uint8_t>(std::round(v)); }

// The window of the triangle-resized source as packed rows of window_w pixels.
// REQUIRES: a non-empty source and target; the window inside the target.
template <std::uint32_t ch>
std::vector<std::uint8_t> triangle_window(const std::uint8_t* pixels, std::uint32_t src_w, std::uint32_t src_h,
                                          std::uint32_t target_w, std::uint32_t target_h, std::uint32_t x0,
                                          std::uint32_t y0, std::uint32_t window_w, std::uint32_t window_h) {
  const std::vector<TriangleTaps> rows = triangle_taps(src_h, target_h, y0, window_h);
  const std::vector<TriangleTaps> cols = triangle_taps(src_w, target_w, x0, window_w);
  const std::size_t src_stride = static_cast<std::size_t>(src_w) * ch;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(window_w) * window_h * ch);
  // The source columns the window's pixels read; the vertical pass needs no others.
  const std::size_t first = static_cast<std::size_t>(cols.front().left) * ch;
  const std::size_t last = static_cast<std::size_t>(cols.back().left + cols.back().weights.size()) * ch;
  std::vector<float> row(src_stride);
  for (std::uint32_t y = 0; y < window_h; ++y) {
    // Vertical pass: one row of the intermediate image.
    std::fill(row.begin() + first, row.begin() + last, 0.0f);
    const TriangleTaps& v = rows[y];
    for (std::size_t i = 0; i < v.weights.size(); ++i) {
      const std::uint8_t* in = pixels + (v.left + i) * src_stride;
      const float w = v.weights[i];
      for (std::size_t j = first; j < last; ++j) row[j] += static_cast<float>(in[j]) * w;
    }
    // Horizontal pass over that row.
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * window_w * ch;
    for (std::uint32_t x = 0; x < window_w; ++x) {
      const TriangleTaps& h = cols[x];
      float acc[ch] = {};
      const float* p = row.data() + static_cast<std::size_t>(h.left) * ch;
      for (std::size_t i = 0; i < h.weights.size(); ++i, p += ch) {
        const float w = h.weights[i];
        for (std::uint32_t c = 0; c < ch; ++c) acc[c] += p[c] * w;
      }
      for (std::uint32_t c = 0; c < ch; ++c) dst[std::size_t{x} * ch + c] = round_to_byte(acc[c]);
    }
  }
  return out;
}

// The target size (at least 1x1) resampled by fill(src, out); an empty
// source gives black and the source's own size the source itself.
template <class Image, class Fill>
Image resize_with(const Image& src, std::uint32_t width, std::uint32_t height, Fill fill) {
  Image out;
  out.width = std::max<std::uint32_t>(width, 1);
  out.height = std::max<std::uint32_t>(height, 1);
  if (src.width == 0 || src.height == 0) {
    out.pixels.assign(std::size_t{out.width} * out.height * Image::kChannels, 0);
    return out;
  }
  if (out.width == src.width && out.height == src.height) return src;
  fill(src, out);
  return out;
}

template <class Image>
void resample_triangle(const Image& src, Image& out) {
  out.pixels = triangle_window<Image::kChannels>(src.pixels.data(), src.width, src.height, out.width, out.height, 0,
                                                 0, out.width, out.height);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t edge) {
  if (width == 0 || height == 0) return {width, height};
  const double ratio = std::min(static_cast<double>(edge) / width, static_cast<double>(edge) / height);
  auto side = [&](std::uint32_t d) {
    return std::max<std::uint32_t>(1, base::saturating_cast<std::uint32_t>(std::round(d * ratio)));
  };
  return {side(width), side(height)};
}

RgbImage resize_area(const RgbImage& src, std::uint32_t width, std::uint32_t height) {
  return resize_with(src, width, height, resample_area<RgbImage>);
}

GrayImage resize_area(const GrayImage& src, std::uint32_t width, std::uint32_t height) {
  return resize_with(src, width, height, resample_area<GrayImage>);
}

RgbImage resize_triangle(const RgbImage& src, std::uint32_t width, std::uint32_t height) {
  return resize_with(src, width, height, resample_triangle<RgbImage>);
}

GrayImage resize_triangle(const GrayImage& src, std::uint32_t width, std::uint32_t height) {
  return resize_with(src, width, height, resample_triangle<GrayImage>);
}

std::vector<std::uint8_t> resize_triangle_window(const RgbView& src, std::uint32_t target_w, std::uint32_t target_h,
                                                 std::uint32_t x0, std::uint32_t y0, std::uint32_t window_w,
                                                 std::uint32_t window_h) {
  return triangle_window<RgbImage::kChannels>(src.pixels, src.width, src.height, target_w, target_h, x0, y0, window_w,
                                              window_h);
}

}  // namespace lumvane::thumbnails

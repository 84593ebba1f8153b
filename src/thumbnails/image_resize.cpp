// Separable resampling: per output coordinate, a list of source taps and
// weights, applied along rows and then along columns.
#include "thumbnails/image_resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/saturating_cast.h"

namespace lumvane::thumbnails {
namespace {

enum class Filter { kArea, kTriangle };

// Taps of every output coordinate, flat: output i reads source indices
// [first[i], first[i] + count[i]) with weights from offset[i] on.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;
  std::vector<float> weights;
  std::uint32_t max_count = 0;
};

Taps make_taps(std::uint32_t src, std::uint32_t dst, Filter filter) {
  Taps t;
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  const double scale = static_cast<double>(src) / dst;
  const double support = filter == Filter::kArea ? scale / 2 : std::max(1.0, scale);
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
      double w = 0;
      if (filter == Filter::kArea) {
        // Overlap of source pixel [s, s+1) with the covered span [lo, hi).
        w = std::max(0.0, std::min<double>(s + 1, hi) - std::max<double>(s, lo));
      } else {
        w = std::max(0.0, 1.0 - std::abs((s + 0.5 - center) / support));
      }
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
// each source row is resampled once), then combined vertically.
template <class Image>
Image resample(const Image& src, std::uint32_t width, std::uint32_t height, Filter filter) {
  constexpr std::uint32_t ch = Image::kChannels;
  Image out;
  out.width = std::max<std::uint32_t>(width, 1);
  out.height = std::max<std::uint32_t>(height, 1);
  if (src.width == 0 || src.height == 0) {
    out.pixels.assign(std::size_t{out.width} * out.height * ch, 0);
    return out;
  }
  if (out.width == src.width && out.height == src.height) return src;
  const Taps xt = make_taps(src.width, out.width, filter);
  const Taps yt = make_taps(src.height, out.height, filter);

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
  return out;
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
  return resample(src, width, height, Filter::kArea);
}

GrayImage resize_area(const GrayImage& src, std::uint32_t width, std::uint32_t height) {
  return resample(src, width, height, Filter::kArea);
}

RgbImage resize_triangle(const RgbImage& src, std::uint32_t width, std::uint32_t height) {
  return resample(src, width, height, Filter::kTriangle);
}

GrayImage resize_triangle(const GrayImage& src, std::uint32_t width, std::uint32_t height) {
  return resample(src, width, height, Filter::kTriangle);
}

}  // namespace lumvane::thumbnails

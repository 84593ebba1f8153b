// Separable resampling: per output coordinate, a list of source taps and
// weights, applied along rows and then along columns.
#include "thumbnails/image_resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumvane::thumbnails {
namespace {

enum class Filter { kArea, kTriangle };

// Taps of one output coordinate: source indices [first, first + weights.size()).
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> make_taps(std::uint32_t src, std::uint32_t dst, Filter filter) {
  std::vector<Taps> out(dst);
  const double scale = static_cast<double>(src) / dst;
  for (std::uint32_t i = 0; i < dst; ++i) {
    double lo = 0;
    double hi = 0;
    double center = (i + 0.5) * scale;
    double support = filter == Filter::kArea ? scale / 2 : std::max(1.0, scale);
    lo = std::max(0.0, center - support);
    hi = std::min(static_cast<double>(src), center + support);
    auto first = static_cast<std::uint32_t>(std::floor(lo));
    auto last = std::min<std::uint32_t>(src, static_cast<std::uint32_t>(std::ceil(hi)));
    if (last <= first) last = std::min(src, first + 1);
    Taps& t = out[i];
    t.first = first;
    double sum = 0;
    for (std::uint32_t s = first; s < last; ++s) {
      double w = 0;
      if (filter == Filter::kArea) {
        // Overlap of source pixel [s, s+1) with the covered span [lo, hi).
        w = std::min<double>(s + 1, hi) - std::max<double>(s, lo);
      } else {
        w = std::max(0.0, 1.0 - std::abs((s + 0.5 - center) / support));
      }
      if (w < 0) w = 0;
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0) {
      t.weights.assign(t.weights.size(), 0.0f);
      t.weights[0] = 1.0f;
    } else {
      for (float& w : t.weights) w = static_cast<float>(w / sum);
    }
  }
  return out;
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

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
  const auto xtaps = make_taps(src.width, out.width, filter);
  const auto ytaps = make_taps(src.height, out.height, filter);

  // Horizontal pass into floats (src.height rows of out.width pixels).
  std::vector<float> mid(std::size_t{src.height} * out.width * ch);
  for (std::uint32_t y = 0; y < src.height; ++y) {
    const std::uint8_t* row = src.pixels.data() + std::size_t{y} * src.width * ch;
    float* dst = mid.data() + std::size_t{y} * out.width * ch;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const Taps& t = xtaps[x];
      float acc[ch] = {};
      const std::uint8_t* p = row + std::size_t{t.first} * ch;
      for (float w : t.weights) {
        for (std::uint32_t c = 0; c < ch; ++c) acc[c] += w * p[c];
        p += ch;
      }
      for (std::uint32_t c = 0; c < ch; ++c) dst[std::size_t{x} * ch + c] = acc[c];
    }
  }
  // Vertical pass.
  out.pixels.resize(std::size_t{out.width} * out.height * ch);
  const std::size_t stride = std::size_t{out.width} * ch;
  std::vector<float> acc(stride);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const Taps& t = ytaps[y];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const float* row = mid.data() + (t.first + k) * stride;
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w * row[i];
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
    return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(d * ratio)));
  };
  return {side(width), side(height)};
}

RgbImage resize_area(const RgbImage& src, std::uint32_t width, std::uint32_t height) {
  return resample(src, width, height, Filter::kArea);
}

GrayImage resize_area(const GrayImage& src, std::uint32_t width, std::uint32_t height) {
  return resample(src, width, height, Filter::kArea);
}

GrayImage resize_triangle(const GrayImage& src, std::uint32_t width, std::uint32_t height) {
  return resample(src, width, height, Filter::kTriangle);
}

}  // namespace lumvane::thumbnails

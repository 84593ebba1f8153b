// Frame generators of a test shoot: resampling, tone and blur operators on
// 8-bit RGB images, in double precision, rounded once at the end.
#include "support/burst_frames.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/image_fixtures.h"
#include "thumbnails/image_file_decode.h"

namespace lumvane::testing {
namespace {

using thumbnails::RgbImage;

// Rounds to the nearest integer and clamps into 0..255, which is where every operator's clipping
// happens: 300.2 becomes 255 and -4 becomes 0.
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Decodes an 8-bit sRGB value to linear light in [0, 1] with the sRGB transfer curve; 128 gives
// about 0.216.
double to_linear(double v) {
  v /= 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Inverse of to_linear, returned unrounded on the 0..255 scale; clamping the linear value first is
// what makes a gain blow highlights out at 255 instead of overshooting.
double to_encoded(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return v * 255.0;
}

// Each value through f(value, channel), tabulated once per channel.
RgbImage mapped(const RgbImage& image, const std::function<double(double, int)>& f) {
  // Each output byte depends only on its input byte and channel, so f runs 768 times whatever the
  // image size.
  std::uint8_t table[3][256];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) table[c][v] = to_byte(f(v, c));
  RgbImage out = image;
  // Pixels are interleaved RGB, so i % 3 picks the channel's table.
  for (std::size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = table[i % 3][image.pixels[i]];
  return out;
}

// Bilinear sample of channel c at (x, y) in pixel-centre coordinates, edges clamped.
double sample(const RgbImage& image, double x, double y, int c) {
  x = std::clamp(x, 0.0, image.width - 1.0);
  y = std::clamp(y, 0.0, image.height - 1.0);
  const auto x0 = static_cast<std::uint32_t>(x), y0 = static_cast<std::uint32_t>(y);
  // At the last column or row, x1 or y1 equals x0 or y0, so the weight falls on the same pixel; x
  // = 3.25 in a wide image mixes columns 3 and 4 with weights 0.75 and 0.25.
  const std::uint32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
  const double fx = x - x0, fy = y - y0;
  auto at = [&](std::uint32_t px, std::uint32_t py) {
    return static_cast<double>(image.pixels[(std::size_t{py} * image.width + px) * 3 + c]);
  };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// One pass of a 1-D kernel along x or y, edges clamped.
std::vector<double> convolved(const std::vector<double>& plane, std::uint32_t w, std::uint32_t h,
                              const std::vector<double>& taps, bool along_x) {
  // The taps have odd length 2r + 1, centred on index r.
  const int r = static_cast<int>(taps.size() / 2);
  std::vector<double> out(plane.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int k = -r; k <= r; ++k) {
          // Only the pass axis moves; positions past an edge reuse the edge pixel.
          const auto sx = along_x ? std::clamp<std::int64_t>(std::int64_t{x} + k, 0, w - 1) : x;
          const auto sy = along_x ? y : std::clamp<std::int64_t>(std::int64_t{y} + k, 0, h - 1);
          sum += taps[k + r] * plane[(static_cast<std::size_t>(sy) * w + static_cast<std::size_t>(sx)) * 3 + c];
        }
        out[(std::size_t{y} * w + x) * 3 + c] = sum;
      }
    }
  }
  return out;
}

}  // namespace

RgbImage camera_frame(const RgbImage& scene, Framing framing, std::uint32_t long_edge) {
  // Scene 1000 x 750 gives a window of 800 x 600, scale 640 / 800 = 0.8 and a 640 x 480 frame.
  const double window_w = scene.width * 0.8, window_h = scene.height * 0.8;
  const double scale = long_edge / std::max(window_w, window_h);
  const auto out_w = static_cast<std::uint32_t>(std::lround(window_w * scale));
  const auto out_h = static_cast<std::uint32_t>(std::lround(window_h * scale));
  // Scene pixels per output pixel: zoom 1.1 in the example gives step 1.136, so the frame covers
  // about 727 x 545 of the window.
  const double step = 1.0 / (scale * framing.zoom);
  // Shift is in window widths: shift_x 0.03 on an 800-wide window moves the centre 24 scene pixels
  // right.
  const double cx = scene.width / 2.0 + framing.shift_x * window_w;
  const double cy = scene.height / 2.0 + framing.shift_y * window_h;
  RgbImage out{out_w, out_h, std::vector<std::uint8_t>(std::size_t{out_w} * out_h * 3)};
  for (std::uint32_t y = 0; y < out_h; ++y) {
    for (std::uint32_t x = 0; x < out_w; ++x) {
      // The +0.5 takes the output pixel's centre, and the -0.5 turns the continuous scene position
      // into the pixel-centre coordinates sample expects, so the frame's centre lands exactly on
      // (cx, cy).
      const double sx = cx + (x + 0.5 - out_w / 2.0) * step - 0.5;
      const double sy = cy + (y + 0.5 - out_h / 2.0) * step - 0.5;
      for (int c = 0; c < 3; ++c) out.pixels[(std::size_t{y} * out_w + x) * 3 + c] = to_byte(sample(scene, sx, sy, c));
    }
  }
  return out;
}

RgbImage exposed(const RgbImage& image, double stops) {
  // One stop doubles linear light; -1 halves it.
  const double gain = std::exp2(stops);
  return mapped(image, [&](double v, int) { return to_encoded(to_linear(v) * gain); });
}

RgbImage white_balanced(const RgbImage& image, double red, double green, double blue) {
  const double gains[3] = {red, green, blue};
  return mapped(image, [&](double v, int c) { return to_encoded(to_linear(v) * gains[c]); });
}

RgbImage gamma_curved(const RgbImage& image, double gamma) {
  // For a positive gamma, v / 255 and its power stay in [0, 1], so nothing clips.
  return mapped(image, [&](double v, int) { return 255.0 * std::pow(v / 255.0, gamma); });
}

RgbImage contrast_scaled(const RgbImage& image, double factor) {
  // 127.5 is the midpoint of 0..255; factor 2 maps 200 to 272.5, which to_byte clips to 255.
  return mapped(image, [&](double v, int) { return 127.5 + factor * (v - 127.5); });
}

RgbImage gaussian_blurred(const RgbImage& image, double fraction) {
  // Fraction 0.01 on a 640-pixel long edge gives sigma 6.4, r = ceil(19.2) = 20 and 41 taps, cut
  // off at three sigma.
  const double sigma = fraction * std::max(image.width, image.height);
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> taps(2 * r + 1);
  double total = 0;
  for (int k = -r; k <= r; ++k) total += taps[k + r] = std::exp(-0.5 * k * k / (sigma * sigma));
  // Normalising to a sum of 1 keeps flat areas unchanged despite the cut-off tail.
  for (double& t : taps) t /= total;
  std::vector<double> plane(image.pixels.begin(), image.pixels.end());
  // The Gaussian is separable, so a horizontal then a vertical pass equal the 2-D blur; staying in
  // double rounds only once.
  plane = convolved(convolved(plane, image.width, image.height, taps, true), image.width, image.height, taps, false);
  RgbImage out = image;
  for (std::size_t i = 0; i < plane.size(); ++i) out.pixels[i] = to_byte(plane[i]);
  return out;
}

RgbImage motion_blurred(const RgbImage& image, double fraction, double degrees) {
  const double length = fraction * std::max(image.width, image.height);
  // About one sample per pixel of streak, endpoints included: fraction 0.02 on 640 gives length
  // 12.8 and 14 samples.
  const int samples = static_cast<int>(std::ceil(length)) + 1;
  const double dx = std::cos(degrees * std::numbers::pi / 180.0), dy = std::sin(degrees * std::numbers::pi / 180.0);
  RgbImage out = image;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int k = 0; k < samples; ++k) {
          // t runs evenly from -length / 2 to +length / 2, so the streak is centred on the pixel.
          const double t = (static_cast<double>(k) / (samples - 1) - 0.5) * length;
          sum += sample(image, x + t * dx, y + t * dy, c);
        }
        out.pixels[(std::size_t{y} * image.width + x) * 3 + c] = to_byte(sum / samples);
      }
    }
  }
  return out;
}

RgbImage jpeg_reencoded(const RgbImage& image, int quality) {
  // A round trip through the real encoder and decoder gives genuine JPEG artefacts; a frame that
  // does not decode throws.
  auto decoded = thumbnails::decode_image_bytes(make_jpeg(image, quality), "jpg");
  if (!decoded) throw std::runtime_error("re-encoded frame does not decode: " + decoded.error().message);
  return *decoded;
}

RgbImage sensor_noise(const RgbImage& image, double strength, std::uint32_t seed) {
  // A fixed seed makes the noise repeat exactly for the same seed within one build.
  std::mt19937 rng(seed);
  std::normal_distribution<double> unit(0.0, 1.0);
  RgbImage out = image;
  double linear[256];
  for (int v = 0; v < 256; ++v) linear[v] = to_linear(v);
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const double l = linear[image.pixels[i]];
    // The standard deviation sqrt(strength × (l + 0.05)) grows with brightness like shot noise,
    // and the 0.05 keeps a floor in the blacks like read noise.
    out.pixels[i] = to_byte(to_encoded(l + unit(rng) * std::sqrt(strength * (l + 0.05))));
  }
  return out;
}

RgbImage with_subject(const RgbImage& scene, const RgbImage& subject, double height_fraction, double centre_x) {
  // Height fraction 0.5 on a 480-high scene with a 300-high subject gives scale 0.8 and a 240-high
  // subject.
  const double scale = height_fraction * scene.height / subject.height;
  const auto w = static_cast<std::uint32_t>(std::lround(subject.width * scale));
  const auto h = static_cast<std::uint32_t>(std::lround(subject.height * scale));
  const auto left = static_cast<std::int64_t>(std::lround(centre_x * scene.width - w / 2.0));
  // Puts the subject's bottom row on the scene's bottom row; parts falling outside the scene are
  // skipped below.
  const std::int64_t top = std::int64_t{scene.height} - h;
  RgbImage out = scene;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::int64_t tx = left + x, ty = top + y;
      if (tx < 0 || ty < 0 || tx >= scene.width || ty >= scene.height) continue;
      for (int c = 0; c < 3; ++c) {
        out.pixels[(static_cast<std::size_t>(ty) * scene.width + static_cast<std::size_t>(tx)) * 3 + c] =
            to_byte(sample(subject, (x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5, c));
      }
    }
  }
  return out;
}

}  // namespace lumvane::testing

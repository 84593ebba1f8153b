// Frames of a generated shoot, made from a scene photo the way a camera and
// its user would spoil or vary them: framing (shift, zoom), exposure in
// stops with clipping, white balance, tone curve, focus and shake, JPEG
// re-encoding and sensor noise. Every function is deterministic.
#pragma once

#include <cstdint>

#include "thumbnails/decoded_image.h"

namespace lumvane::testing {

// The camera's view of a scene photo: a window of 80 % of the photo's width
// and height around its centre, moved by shift (fractions of the window)
// and narrowed by zoom (1.1 is 10 % closer), resampled bilinearly so that
// its long edge is long_edge pixels. The margin admits shifts of 3 % with
// zooms down to 1 / 1.1.
struct Framing {
  double shift_x = 0;
  double shift_y = 0;
  double zoom = 1;
};
thumbnails::RgbImage camera_frame(const thumbnails::RgbImage& scene, Framing framing = {},
                                  std::uint32_t long_edge = 640);

// Exposure changed by `stops` in linear light, then clipped to 8 bits:
// highlights blow out above, shadows crush below.
thumbnails::RgbImage exposed(const thumbnails::RgbImage& image, double stops);
// Channel gains in linear light (a white-balance shift), clipped.
thumbnails::RgbImage white_balanced(const thumbnails::RgbImage& image, double red, double green, double blue);
// v' = v^gamma on values in [0, 1].
thumbnails::RgbImage gamma_curved(const thumbnails::RgbImage& image, double gamma);
// Contrast scaled by `factor` around mid-grey, clipped.
thumbnails::RgbImage contrast_scaled(const thumbnails::RgbImage& image, double factor);
// A Gaussian blur whose sigma is `fraction` of the long edge (edges clamped).
thumbnails::RgbImage gaussian_blurred(const thumbnails::RgbImage& image, double fraction);
// Camera shake: a straight streak `fraction` of the long edge long, at
// `degrees` from the horizontal.
thumbnails::RgbImage motion_blurred(const thumbnails::RgbImage& image, double fraction, double degrees);
// Encoded as a baseline JPEG at `quality` and decoded again.
thumbnails::RgbImage jpeg_reencoded(const thumbnails::RgbImage& image, int quality);
// Shot and read noise in linear light: variance strength x (value + 0.05).
thumbnails::RgbImage sensor_noise(const thumbnails::RgbImage& image, double strength, std::uint32_t seed);

// The scene with `subject` scaled to `height_fraction` of its height and
// set on it, its bottom edge at the scene's bottom and its centre at
// `centre_x` (a fraction of the width): the same place with someone or
// something else in front.
thumbnails::RgbImage with_subject(const thumbnails::RgbImage& scene, const thumbnails::RgbImage& subject,
                                  double height_fraction, double centre_x);

}  // namespace lumvane::testing

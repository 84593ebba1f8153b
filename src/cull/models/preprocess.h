// Model input preprocessing: decoded photos into the (N, 3, S, S) f32 input
// tensors of the two batched image models. Letterbox (object detector): the
// whole photo fitted into an S x S grey square, values 0..1. Centre crop
// (scene model): short side scaled to S, the centre S x S cut out, ImageNet
// normalisation. Channel 0 is R. An empty result is the only failure signal:
// an empty list, a zero-sized image, or pixels shorter than width*height*3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cull/models/ort_session.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::models {

// Where the resized image sits on the letterbox canvas: it was scaled by
// scale and its top-left pixel is at column pad_x, row pad_y.
struct LetterboxParams {
  float scale = 0;
  std::uint32_t pad_x = 0;
  std::uint32_t pad_y = 0;
};

inline constexpr std::uint8_t kLetterboxGrey = 114;
inline constexpr float kImageNetMean[3] = {0.485f, 0.456f, 0.406f};
inline constexpr float kImageNetStd[3] = {0.229f, 0.224f, 0.225f};

using ImageRefs = std::span<const thumbnails::RgbImage* const>;

// A side x side image whose every byte is `value`: the warm-ups' input.
thumbnails::RgbImage filled_rgb_image(std::uint32_t side, std::uint8_t value);

// One image letterboxed to side S: a (1, 3, S, S) tensor and its placement.
std::optional<std::pair<Tensor4, LetterboxParams>> letterbox_to_tensor(const thumbnails::RgbImage& image,
                                                                       std::uint32_t side);

// Every image letterboxed into one (N, 3, S, S) tensor, with the placements
// in image order; none when the list is empty or any image is unusable.
std::optional<std::pair<Tensor4, std::vector<LetterboxParams>>> images_to_batch_tensor(ImageRefs images,
                                                                                      std::uint32_t side);

// One image centre-cropped to side S and normalised: a (1, 3, S, S) tensor.
std::optional<Tensor4> resize_for_model(const thumbnails::RgbImage& image, std::uint32_t side);

// Every image centre-cropped into one (N, 3, S, S) tensor; none when the list
// is empty or any image is unusable.
std::optional<Tensor4> image_to_nchw_tensor(ImageRefs images, std::uint32_t side);

// A landmark in image-relative coordinates (0..1 across the image).
struct NormalizedLandmark {
  float x = 0;
  float y = 0;
};

// Landmark i in pixels of a width x height image; none when i is out of range.
std::optional<std::pair<float, float>> landmark_point(std::span<const NormalizedLandmark> landmarks,
                                                      std::pair<std::uint32_t, std::uint32_t> image_size,
                                                      std::size_t i);

}  // namespace lumvane::models

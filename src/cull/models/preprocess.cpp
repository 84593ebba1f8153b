#include "cull/models/preprocess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>

#include "base/saturating_cast.h"
#include "thumbnails/image_resize.h"

namespace lumvane::models {

namespace {

using thumbnails::RgbImage;
using thumbnails::RgbView;
using thumbnails::resize_triangle_window;

// The image as a view, or none when it is empty, past the decoders' pixel
// limit, or its buffer is shorter than its size says.
std::optional<RgbView> usable(const RgbImage& image) {
  if (image.width == 0 || image.height == 0) return std::nullopt;
  const auto bytes = thumbnails::checked_image_bytes(image.width, image.height, RgbImage::kChannels);
  if (!bytes || *bytes > image.pixels.size()) return std::nullopt;
  return RgbView{image.pixels.data(), image.width, image.height};
}

// Rounded half away from zero and saturated into u32 (negative and NaN give 0).
std::uint32_t round_to_u32(float v) {
  return base::saturating_cast<std::uint32_t>(std::round(v));
}

// Per-channel lookup of a byte's tensor value.
using ByteTable = std::array<std::array<float, 256>, 3>;

const ByteTable& unit_scale_table() {
  static const ByteTable table = [] {
    ByteTable t{};
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) t[c][v] = static_cast<float>(v) / 255.0f;
    return t;
  }();
  return table;
}

const ByteTable& imagenet_table() {
  static const ByteTable table = [] {
    ByteTable t{};
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v) t[c][v] = (static_cast<float>(v) / 255.0f - kImageNetMean[c]) / kImageNetStd[c];
    return t;
  }();
  return table;
}

// Writes packed RGB rows of width x height into the three planes of a
// (.., 3, side, side) slice at (x0, y0).
void write_planes(float* slice, std::uint32_t side, const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                  std::uint32_t height, std::uint32_t x0, std::uint32_t y0, const ByteTable& table) {
  const std::size_t plane = static_cast<std::size_t>(side) * side;
  const std::uint8_t* p = rgb.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y0 + y) * side + x0;
    float* r = slice + row;
    float* g = slice + plane + row;
    float* b = slice + 2 * plane + row;
    for (std::uint32_t x = 0; x < width; ++x, p += 3) {
      r[x] = table[0][p[0]];
      g[x] = table[1][p[1]];
      b[x] = table[2][p[2]];
    }
  }
}

Tensor4 zero_tensor(std::size_t n, std::uint32_t side) {
  const auto s = static_cast<std::int64_t>(side);
  return {{static_cast<std::int64_t>(n), 3, s, s}, std::vector<float>(n * 3 * side * side, 0.0f)};
}

std::size_t slice_len(std::uint32_t side) { return static_cast<std::size_t>(3) * side * side; }

// Letterboxes one image into the slice; its placement, or none.
std::optional<LetterboxParams> letterbox_into(const RgbImage& image, std::uint32_t side, float* slice) {
  auto view = usable(image);
  if (!view) return std::nullopt;
  const float s = static_cast<float>(side);
  const float scale = std::min(s / static_cast<float>(image.width), s / static_cast<float>(image.height));
  // Clamped to the canvas too, so a rounding quirk can never write past it.
  const std::uint32_t new_w = std::min(std::max(round_to_u32(scale * static_cast<float>(image.width)), 1u), side);
  const std::uint32_t new_h = std::min(std::max(round_to_u32(static_cast<float>(image.height) * scale), 1u), side);
  const auto resized = resize_triangle_window(*view, new_w, new_h, 0, 0, new_w, new_h);

  const float grey = unit_scale_table()[0][kLetterboxGrey];
  std::fill(slice, slice + slice_len(side), grey);
  const LetterboxParams params{scale, (side - new_w) / 2, (side - new_h) / 2};
  write_planes(slice, side, resized, new_w, new_h, params.pad_x, params.pad_y, unit_scale_table());
  return params;
}

// Centre-crops one image into the slice; false when it is unusable.
bool centre_crop_into(const RgbImage& image, std::uint32_t side, float* slice) {
  auto view = usable(image);
  if (!view) return false;
  const float m = static_cast<float>(side) / static_cast<float>(std::min(image.width, image.height));
  const std::uint32_t new_w = std::max(round_to_u32(static_cast<float>(image.width) * m), side);
  const std::uint32_t new_h = std::max(round_to_u32(static_cast<float>(image.height) * m), side);
  const std::uint32_t x0 = (new_w - side) / 2;
  const std::uint32_t y0 = (new_h - side) / 2;
  // Only the crop is resampled: the same values as resizing the whole image
  // first, without its cost for a long panorama.
  const auto crop = resize_triangle_window(*view, new_w, new_h, x0, y0, side, side);
  write_planes(slice, side, crop, side, side, 0, 0, imagenet_table());
  return true;
}

// Runs body; running out of memory for a tensor is the empty result too.
template <class Body>
auto none_on_exception(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

RgbImage filled_rgb_image(std::uint32_t side, std::uint8_t value) {
  return {side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 3, value)};
}

std::optional<std::pair<Tensor4, LetterboxParams>> letterbox_to_tensor(const RgbImage& image, std::uint32_t side) {
  return none_on_exception([&]() -> std::optional<std::pair<Tensor4, LetterboxParams>> {
    if (side == 0) return std::nullopt;
    Tensor4 tensor = zero_tensor(1, side);
    auto params = letterbox_into(image, side, tensor.data.data());
    if (!params) return std::nullopt;
    return std::pair{std::move(tensor), *params};
  });
}

std::optional<std::pair<Tensor4, std::vector<LetterboxParams>>> images_to_batch_tensor(ImageRefs images,
                                                                                      std::uint32_t side) {
  return none_on_exception([&]() -> std::optional<std::pair<Tensor4, std::vector<LetterboxParams>>> {
    if (images.empty() || side == 0) return std::nullopt;
    Tensor4 tensor = zero_tensor(images.size(), side);
    std::vector<LetterboxParams> all;
    for (std::size_t i = 0; i < images.size(); ++i) {
      auto params = letterbox_into(*images[i], side, tensor.data.data() + i * slice_len(side));
      if (!params) return std::nullopt;
      all.push_back(*params);
    }
    return std::pair{std::move(tensor), std::move(all)};
  });
}

std::optional<Tensor4> resize_for_model(const RgbImage& image, std::uint32_t side) {
  return none_on_exception([&]() -> std::optional<Tensor4> {
    if (side == 0) return std::nullopt;
    Tensor4 tensor = zero_tensor(1, side);
    if (!centre_crop_into(image, side, tensor.data.data())) return std::nullopt;
    return tensor;
  });
}

std::optional<Tensor4> image_to_nchw_tensor(ImageRefs images, std::uint32_t side) {
  return none_on_exception([&]() -> std::optional<Tensor4> {
    if (images.empty() || side == 0) return std::nullopt;
    Tensor4 tensor = zero_tensor(images.size(), side);
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (!centre_crop_into(*images[i], side, tensor.data.data() + i * slice_len(side))) return std::nullopt;
    }
    return tensor;
  });
}

std::optional<std::pair<float, float>> landmark_point(std::span<const NormalizedLandmark> landmarks,
                                                      std::pair<std::uint32_t, std::uint32_t> image_size,
                                                      std::size_t i) {
  if (i >= landmarks.size()) return std::nullopt;
  const auto w = static_cast<float>(static_cast<double>(image_size.first));
  const auto h = static_cast<float>(static_cast<double>(image_size.second));
  return std::pair{landmarks[i].x * w, landmarks[i].y * h};
}

}  // namespace lumvane::models

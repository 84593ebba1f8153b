#include "manual_edit/edit_image.h"

#include <cstddef>

namespace lumvane::manual_edit {
namespace {

std::size_t pixel_count(const EditImage& image) { return std::size_t{image.width} * image.height; }

}  // namespace

EditImage to_edit_image(thumbnails::RgbImage image) {
  return EditImage{image.width, image.height, 3, std::move(image.pixels)};
}

thumbnails::RgbImage to_rgb(const EditImage& image) {
  if (image.channels == 3) return thumbnails::RgbImage{image.width, image.height, image.pixels};
  thumbnails::RgbImage out{image.width, image.height, {}};
  const std::size_t n = pixel_count(image);
  out.pixels.resize(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* src = &image.pixels[i * image.channels];
    std::uint8_t* dst = &out.pixels[i * 3];
    if (image.channels == 1) {
      dst[0] = dst[1] = dst[2] = src[0];
    } else {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return out;
}

EditImage to_rgba(EditImage image) {
  if (image.channels == 4) return image;
  EditImage out{image.width, image.height, 4, {}};
  const std::size_t n = pixel_count(image);
  out.pixels.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* src = &image.pixels[i * image.channels];
    std::uint8_t* dst = &out.pixels[i * 4];
    if (image.channels == 1) {
      dst[0] = dst[1] = dst[2] = src[0];
    } else {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    dst[3] = 255;
  }
  return out;
}

}  // namespace lumvane::manual_edit

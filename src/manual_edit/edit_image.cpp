/*
 * Converts between the thumbnail RgbImage and the 1-, 3- or 4-channel EditImage. One helper
 * repacks any source into 3 or 4 channels. A conversion whose channel count already matches hands
 * the pixels over unchanged.
 */
#include "manual_edit/edit_image.h"

#include <cstddef>

namespace lumvane::manual_edit {
namespace {

// Each pixel in `channels` (3 or 4): grey repeated, alpha dropped or 255.
std::vector<std::uint8_t> pixels_with_channels(const EditImage& image, std::uint32_t channels) {
  // Widening to size_t before multiplying avoids uint32 overflow: 70000 x 70000 is 4.9e9 pixels,
  // more than 2^32.
  const std::size_t n = std::size_t{image.width} * image.height;
  std::vector<std::uint8_t> out(n * channels);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* src = &image.pixels[i * image.channels];
    std::uint8_t* dst = &out[i * channels];
    const bool grey = image.channels == 1;
    dst[0] = src[0];
    // In a grey source, src[1] and src[2] would be the next pixels' bytes, so the grey value is
    // repeated: 80 becomes 80,80,80.
    dst[1] = grey ? src[0] : src[1];
    dst[2] = grey ? src[0] : src[2];
    if (channels == 4) dst[3] = image.channels == 4 ? src[3] : 255;
  }
  return out;
}

}  // namespace

EditImage to_edit_image(thumbnails::RgbImage image) {
  return EditImage{image.width, image.height, 3, std::move(image.pixels)};
}

thumbnails::RgbImage to_rgb(const EditImage& image) {
  if (image.channels == 3) return thumbnails::RgbImage{image.width, image.height, image.pixels};
  return thumbnails::RgbImage{image.width, image.height, pixels_with_channels(image, 3)};
}

EditImage to_rgba(EditImage image) {
  if (image.channels == 4) return image;
  return EditImage{image.width, image.height, 4, pixels_with_channels(image, 4)};
}

}  // namespace lumvane::manual_edit

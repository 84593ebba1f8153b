// The rasters of the edit pipeline: the decoded base is RGB, the GPU develop
// answers RGBA, a free rotation makes RGBA and mask overlays are grey, so the
// steps after the develop take any of the three.
#pragma once

#include <cstdint>
#include <vector>

#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit {

// 8-bit, 1 (grey), 3 (RGB) or 4 (RGBA) interleaved channels, rows top first,
// no padding: channel c of pixel (x, y) is at (y * width + x) * channels + c.
struct EditImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;
  std::vector<std::uint8_t> pixels;
};

EditImage to_edit_image(thumbnails::RgbImage image);

// RGB: grey is repeated into the three channels, alpha is dropped.
thumbnails::RgbImage to_rgb(const EditImage& image);

// RGBA: grey is repeated, missing alpha is 255.
EditImage to_rgba(EditImage image);

}  // namespace lumvane::manual_edit

// Decoding one rectangle of a JPEG without decoding the rest: the rows above
// it are skipped (entropy-decoded only), the rows below are never read, and
// only the block columns that the rectangle touches are transformed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumvane::thumbnails {

// Rows y..y+height of the stored image, columns first_column..first_column+width,
// packed rows of `components` bytes a pixel. first_column is the asked left
// edge rounded down to the JPEG's block width, so the region may be wider
// than asked (on the left only); it never reaches further right or down.
struct JpegRegion {
  std::uint32_t first_column = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
  std::vector<std::uint8_t> pixels;  // empty when components is not 3
};

// Decodes the region of the stored (not turned) image to RGB with the accurate
// integer transform and smooth chroma upsampling, so it equals the same pixels
// of a full decode with those settings. The rectangle must lie inside the
// image and be at least 1 x 1. Errors: the decoder's message (damaged or
// unsupported data never ends the program), "image too large: ..." when the
// header promises more than kMaxImagePixels, "jpeg region is outside the image".
// Thread-safe.
Result<JpegRegion> decode_jpeg_region(std::string_view bytes, std::uint32_t x, std::uint32_t y,
                                      std::uint32_t width, std::uint32_t height);

}  // namespace lumvane::thumbnails

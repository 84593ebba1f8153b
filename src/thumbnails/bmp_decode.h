// A small reader of uncompressed BMP files (8-bit palette, 24 and 32 bits per
// pixel), bounds-checked against the bytes it is given. Thread-safe.
#pragma once

#include <string_view>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

// Errors: "bmp: " followed by what is wrong with the file.
Result<RgbImage> decode_bmp(std::string_view bytes);

}  // namespace lumvane::thumbnails

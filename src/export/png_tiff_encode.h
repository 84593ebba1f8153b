// The PNG and TIFF encoders of exports: 8-bit RGB, the codecs' default
// compression, no metadata, encoded whole into memory. Thread-safe.
#pragma once

#include <string>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::exporting {

// Error: libpng's message.
Result<std::string> encode_png(const thumbnails::RgbImage& image);

// Uncompressed strips. Error: libtiff's first message ("tiff: cannot write"
// when it gives none).
Result<std::string> encode_tiff(const thumbnails::RgbImage& image);

}  // namespace lumvane::exporting

// GIF files through giflib: the first frame, on the file's canvas, read from
// bytes in memory. Thread-safe.
#pragma once

#include <string_view>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

// The first frame over a white canvas (its transparent pixels and the canvas
// outside it stay white). Errors: "gif: " followed by what is wrong; a
// canvas larger than kMaxImagePixels, or than the file's bytes could code,
// is refused before it is allocated.
Result<RgbImage> decode_gif(std::string_view bytes);

}  // namespace lumvane::thumbnails

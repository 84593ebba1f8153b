// Baseline JPEG encoding of an RgbImage, for every derived file we write.
#pragma once

#include <string>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

enum class ChromaSampling { k420, k444 };

// Baseline JPEG bytes of the image at `quality` (1..100). Error: the
// encoder's message. Thread-safe.
Result<std::string> encode_jpeg(const RgbImage& image, int quality, ChromaSampling sampling);

}  // namespace lumvane::thumbnails

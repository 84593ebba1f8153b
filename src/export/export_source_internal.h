// What the JPEG and raw export decoders of this folder share.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::exporting {

// JPEG bytes decoded at a reduced DCT scale, turned upright by their EXIF
// orientation (`untagged` when they carry none), fitted to budget. Error:
// "JPEG turbo decode failed: " and the codec's text.
Result<thumbnails::RgbImage> decode_jpeg_bytes_for_export(std::string_view bytes, std::uint32_t budget,
                                                          std::uint32_t untagged);

}  // namespace lumvane::exporting

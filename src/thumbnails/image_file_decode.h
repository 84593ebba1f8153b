// The general image decoder: PNG, TIFF, WebP, BMP, GIF (its first frame) and
// JPEG files read whole into an RgbImage, the format chosen by the file's
// extension. Headers promising more than kMaxImagePixels are refused before
// any pixel buffer is allocated. Thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

// Errors: the I/O error of reading the file, the format library's message,
// or "unsupported image format: <ext>" for an extension it does not read.
Result<RgbImage> decode_image_file(const std::filesystem::path& path);

// The same on bytes already in memory, with the lower-case extension that
// names their format.
Result<RgbImage> decode_image_bytes(std::string_view bytes, std::string_view lower_ext);

}  // namespace lumvane::thumbnails

// Reading a photo file whole, for the decoders that need its bytes in
// memory (JPEG, PNG, WebP, BMP). TIFF and camera raw files are never read
// whole: libtiff and LibRaw read them from the file as they go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumvane::thumbnails {

// The most bytes of one photo read whole: 256 MiB for JPEG, PNG, BMP and
// files of any other name (well above the largest camera's JPEG at its best
// quality), 128 MiB for WebP (whose frames are at most 16383 pixels a side).
inline constexpr std::uint64_t kMaxWholePhotoBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxWholeWebpBytes = std::uint64_t{128} << 20;

// The limit for a file of this lower-case extension.
std::uint64_t whole_read_limit(std::string_view lower_ext);

// The bytes of the regular file at `path`, reserved first in the calling
// thread's decode memory scope (a flow that opened one keeps them counted
// until it ends). Errors: the open's I/O error, "not a regular file (...)",
// "file too large to read whole: ..." past the limit of its extension, or
// the decode budget's text.
Result<std::string> read_photo_bytes(const std::filesystem::path& path);

}  // namespace lumvane::thumbnails

// Steps shared by the grid thumbnail and loupe renders: fitting an image into
// a square, decoding a standard photo upright, and writing a derived JPEG
// whole (temporary file and rename) so a reader never meets half of one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

// Shrinks by box averaging to fit edge x edge keeping the aspect ratio when
// the longer side is above edge; otherwise returns the image unchanged.
RgbImage fit_within(RgbImage image, std::uint32_t edge);

// A standard photo (jpg, jpeg, png, tif, tiff, bmp, webp) decoded upright by
// its EXIF orientation and fitted within edge. JPEGs are scaled in the DCT
// domain; the other types go through the general decoder. Errors: the
// reading or decoding error's text.
Result<RgbImage> decode_standard_photo(const std::filesystem::path& path, std::string_view lower_ext,
                                       std::uint32_t edge);

// The image as baseline JPEG at `quality` (4:2:0), followed by `trailer`.
Result<std::string> encode_preview_jpeg(const RgbImage& image, int quality, std::string_view trailer = {});

// Writes through a temporary name in the same folder and a rename; false on
// any failure, leaving no partial file under `path`.
bool write_preview_file(const std::filesystem::path& path, std::string_view bytes);

// Milliseconds since `start` on the steady clock.
std::uint64_t elapsed_ms(std::uint64_t start_us);
std::uint64_t now_us();

}  // namespace lumvane::thumbnails

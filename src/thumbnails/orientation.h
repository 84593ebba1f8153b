// Turning a stored image upright: EXIF orientation values, LibRaw flip values,
// and reading the orientation out of in-memory EXIF data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

// The upright image for orientations 2..8 (a fresh buffer); any other value
// returns the image unchanged.
RgbImage apply_exif_orientation(RgbImage image, std::uint32_t orientation);
GrayImage apply_exif_orientation(GrayImage image, std::uint32_t orientation);

// LibRaw's flip: 3 turns 180 degrees, 5 turns 270 clockwise, 6 turns 90
// clockwise; every other value returns the image unchanged.
RgbImage apply_libraw_flip(RgbImage image, std::int32_t flip);
GrayImage apply_libraw_flip(GrayImage image, std::int32_t flip);

// The Orientation tag of the primary image (IFD 0) of the EXIF data in the
// bytes of a JPEG or any container the EXIF reader knows. 1 when there is no
// readable EXIF, no tag, no value, or a type other than BYTE, SHORT or LONG.
// Never fails; thread-safe.
std::uint32_t read_exif_orientation(std::string_view bytes);

// The same read from a file (a regular one only; anything else gives 1),
// for files too large to hold in memory.
std::uint32_t read_exif_orientation_of_file(const std::filesystem::path& path);

// The same tag's value, or none where read_exif_orientation gives 1 for want
// of a tag (so a caller can tell "untagged" from "tagged upright").
std::optional<std::uint32_t> find_exif_orientation(std::string_view bytes);

// Sets the EXIF reader up once per process; call before any parse.
void init_exif_reader();

// 3 -> 3, 4 -> 1, 5 -> 8, 6 -> 6; every other flip -> 1.
std::uint32_t flip_to_exif_orientation(std::int32_t flip);

}  // namespace lumvane::thumbnails

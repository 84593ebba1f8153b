// The pixel size of a standard image file read from its header alone, for
// photos whose EXIF data gave none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace lumvane::library {

// (width, height) from the header of a JPEG, PNG, TIFF, BMP or WebP file, the
// format named by `lower_ext`; no pixels are decoded. None when the file
// cannot be read, the header is damaged, a side is 0, or the extension is
// none of these. Thread-safe.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_header_size(const std::filesystem::path& path,
                                                                        std::string_view lower_ext);

}  // namespace lumvane::library

// Which files are photos, which are camera raw files and which the general
// image decoder reads: decided by the file name's extension alone, never by
// content. Kept here, the lowest layer that decodes, so the decoders and the
// library above them share one list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::thumbnails {

// The extension after the file name's last dot with A-Z folded to a-z (other
// characters kept). None when the name has no dot, when its only dot is its
// first character, or when the extension is not valid UTF-8; empty text when
// the name ends with a dot.
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);

bool is_supported_photo_path(const std::filesystem::path& path);

// The tests below take an extension the caller has already lower-cased.
bool is_supported_photo_extension(std::string_view lower_ext);
bool is_standard_image_extension(std::string_view lower_ext);
bool is_raw_extension(std::string_view lower_ext);
bool is_jpeg_extension(std::string_view lower_ext);

}  // namespace lumvane::thumbnails

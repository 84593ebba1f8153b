// Names of exported files: the extension an image type gets, and a free name
// in the output folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumvane::manual_edit {

// The extension, without a dot, for an export image type given by its JSON
// text: "original" and "original-settings" take the source's own extension
// as written ("bin" when it has none or it is not UTF-8; a name ending in a
// dot gives ""); every other type is its own extension ("jpg", "tif", ...).
std::string export_extension(std::string_view image_type, const std::filesystem::path& source);

// folder/"<stem>.<ext>" when nothing is there, else the first free
// "<stem>_<n>.<ext>" for n = 1, 2, ... A broken link counts as free. Only
// chooses: nothing is created, so two writers may pick the same name.
std::filesystem::path output_file_path(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension);

}  // namespace lumvane::manual_edit

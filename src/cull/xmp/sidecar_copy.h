// Copies for export: an original photo, and an original with its sidecar
// (which takes the name the naming rule gives the destination).
#pragma once

#include <filesystem>

#include "base/result.h"

namespace lumvane::cull {

// Copies the file's bytes to `destination` (its folders are made), replacing
// a file there through a temporary file, so no reader meets half a copy.
// Errors: the folder's error text alone, else "Failed to copy original: "
// and the system's text.
Status copy_original_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// copy_original_file, then the source's sidecar, when it has one, to the
// destination's sidecar path; "Failed to copy XMP sidecar: " and the
// system's text when that copy fails.
Status copy_sidecar_to_export(const std::filesystem::path& source_photo,
                              const std::filesystem::path& destination_photo);

}  // namespace lumvane::cull

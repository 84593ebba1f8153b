// The edit record: a photo's complete develop settings, masks included, as
// pretty JSON beside the photo ("<photo file name>.rrdata"). The program's
// own lossless store of an edit.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "manual_edit/develop_settings.h"

namespace lumvane::manual_edit {

// The photo's path with ".rrdata" appended after its own extension.
std::filesystem::path edit_record_path(const std::filesystem::path& photo_path);

// Writes the settings as JSON indented by two spaces, keys in ascending byte
// order, through a temporary file and a rename (the previous record stays
// until the rename). Errors: "create_dir_all <folder>: ...", "write
// <temporary path>: ...", "rename <temporary path> -> <path>: ..." with the
// system's text, or the serialiser's text. Thread-safe.
Status write_rrdata_sidecar(const std::filesystem::path& record_path, const DevelopAdjustments& settings);

// The stored settings completed from the defaults; a missing, unreadable or
// malformed record gives the defaults. Never fails; thread-safe.
DevelopAdjustments read_rrdata_sidecar(const std::filesystem::path& record_path);

}  // namespace lumvane::manual_edit

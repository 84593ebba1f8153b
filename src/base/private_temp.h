// The program's private temporary folder: files it prepares for another
// program or a service (upload renders, Lightroom ship folders) are made
// there, never at a predictable name in the shared system temporary folder.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace lumvane::base {

// "<system_temp>/<identifier>-<uid>", made with mode 0700 when missing. An
// existing one must be a real folder (not a link) of this user; its mode is
// tightened to 0700. Errors carry the system's text, or name the folder that
// belongs to someone else. Thread-safe.
Result<std::filesystem::path> private_temp_folder(const std::filesystem::path& system_temp);

// As above inside the system temporary folder (TMPDIR, else /tmp).
Result<std::filesystem::path> private_temp_folder();

// The system temporary folder: TMPDIR when it names a folder, else /tmp.
std::filesystem::path system_temp_folder();

// Makes the folder itself with mode 0700, never taking one that exists
// ("File exists (os error 17)"); its parent must exist.
Status create_private_folder(const std::filesystem::path& path);

}  // namespace lumvane::base

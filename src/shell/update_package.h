// Unpacking a verified update package (a zip) into a fresh folder.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace lumvane::shell {

// Unpacks `package` into `folder`, which must exist and be empty. Every
// entry is checked before anything is written: a relative name without
// "." or ".." components, a file or a folder (no links or devices), and
// one top-level file "lumvaneai" must be there; a refused archive writes
// nothing. Files keep their permission bits (0644 when the archive gives
// none), folders are made with the default mode. A write failure is the system's text.
Status unpack_update_package(const std::filesystem::path& package, const std::filesystem::path& folder);

}  // namespace lumvane::shell

// Where a photo's XMP sidecar lies: camera raw files share their stem with
// it (IMG_0042.CR2 and IMG_0042.xmp), every other file keeps its whole name
// (beach.jpg and beach.jpg.xmp).
#pragma once

#include <filesystem>
#include <optional>

namespace lumvane::cull {

// The path a sidecar of `photo` is written to.
std::filesystem::path sidecar_path_for(const std::filesystem::path& photo);

// The photo's sidecar as it exists: the path of sidecar_path_for, else the
// photo's path with ".xmp" appended; only regular files count. None when
// neither exists.
std::optional<std::filesystem::path> find_existing_sidecar(const std::filesystem::path& photo);

}  // namespace lumvane::cull

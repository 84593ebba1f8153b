// The ship folder: a fresh folder of the program's private temporary folder
// into which the photos handed to Lightroom are copied with their sidecars.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace lumvane::exporting::lightroom {

inline constexpr const char* kShipRootName = "Lumvane-LR-Export";
// Numbered names a copy may take when its own is taken (name_2 .. name_9999).
inline constexpr int kMaxNumberedName = 9999;

struct ShipFolderResult {
  std::string ship_folder;
  std::uint32_t exported = 0;
  std::uint32_t failed = 0;
  std::vector<std::string> errors;  // one per failed photo, in input order
};

// Where a copy named `file_name` goes in `folder`: that name if nothing is
// there, else the first free "stem_n.ext" for n = 2 .. 9999 (no suffix for a
// name without an extension); none when all are taken.
std::optional<std::filesystem::path> free_ship_name(const std::filesystem::path& folder,
                                                    const std::filesystem::path& file_name);

// Creates "<private temp>/Lumvane-LR-Export/<album or 0>-<unix seconds>" for
// this call alone (a taken name goes on with "-2", "-3", ...) and copies each
// photo with its sidecar into it. A photo that is missing or cannot be copied
// is counted and described; with none copied, the folder is removed and the
// call fails with "No valid photo files to export.". Other errors: "No photos
// to export", "create ship folder: " and the system's text, "Invalid file
// name: " and the path.
Result<ShipFolderResult> write_lightroom_ship_folder(const std::vector<std::string>& photo_paths,
                                                     std::optional<std::int64_t> album_id,
                                                     const std::filesystem::path& system_temp,
                                                     std::int64_t unix_seconds);

}  // namespace lumvane::exporting::lightroom

// How every derived image file (previews, zoom windows) reaches the disk:
// through "<name>.jpg.tmp" beside the target and a rename, so a reader never
// meets half a file and a crash leaves nothing that looks usable.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace lumvane::thumbnails {

// Creates missing parent folders, writes the temporary file and renames it
// over `path`; a target in the way (an empty folder, say) is removed and the
// rename tried once more. Error: the system's I/O text of the step that
// failed (the temporary file is removed). Thread-safe for distinct targets.
Status write_derived_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumvane::thumbnails

// Where the program keeps its data on Linux.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace lumvane::shell {

// The user's data root: $XDG_DATA_HOME when set and absolute, else
// ~/.local/share. Fails when neither can be resolved.
Result<std::filesystem::path> user_data_root();

// The application data folder: user_data_root() + the build's identifier.
// The local application data folder is the same here.
Result<std::filesystem::path> resolve_app_data_dir();

}  // namespace lumvane::shell

// The edit-session state: its folder for session previews. Sessions
// themselves arrive with the editing subsystem.
#pragma once

#include <filesystem>

namespace lumvane::manual_edit {

struct ManualEditState {
  std::filesystem::path folder;
};

// Creates the folder when missing; a failure is ignored (the state is still built).
ManualEditState init_manual_edit_state(const std::filesystem::path& folder);

}  // namespace lumvane::manual_edit

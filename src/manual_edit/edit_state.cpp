#include "manual_edit/edit_state.h"

namespace lumvane::manual_edit {

ManualEditState init_manual_edit_state(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ManualEditState{folder};
}

}  // namespace lumvane::manual_edit

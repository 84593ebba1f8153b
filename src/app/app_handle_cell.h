// The process-wide, write-once copy of the shell's application handle, so the
// debug log can emit from any thread.
#pragma once

#include "shell/shell_host.h"

namespace lumvane::app {

// Stores the handle when the cell is empty; a later call is dropped.
// Returns true when this call filled the cell.
bool fill_app_handle_cell(const shell::AppHandle& app);

// The handle, or nullptr while the cell is empty. Lock-free.
const shell::AppHandle* app_handle_cell();

}  // namespace lumvane::app

// The one application state, built once at start-up and lent to every command.
#pragma once

#include <filesystem>
#include <memory>

#include "core/result.h"
#include "shell/shell_host.h"

namespace lumvane::core {

struct AppState {
  std::filesystem::path preview_dir;
};

// Builds the state in its fixed order; the first failure's text is returned.
// REQUIRES: app_data_dir exists.
Result<std::unique_ptr<AppState>> create_app_state(const std::filesystem::path& app_data_dir,
                                                   const shell::AppHandle& app);

// The application data folder, the parent of preview_dir.
std::filesystem::path app_data_dir(const AppState& state);

}  // namespace lumvane::core

// From process start to the running event loop.
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "base/result.h"
#include "shell/app_context.h"
#include "shell/process_restart.h"
#include "shell/shell_host.h"

namespace lumvane::app {

// Sets up crash reporting and the shell, builds the application and runs its
// event loop. Returns the process exit status; after a restart request it
// shuts down and replaces the process with the program to restart, under
// `launch`'s arguments and environment.
int run(const shell::LaunchRecord& launch);

// The setup hook: creates the application data folder, builds AppState, fills
// the handle cell and tidies the agent's leftovers. Returns the state, or the
// error text that makes the build fail.
Result<std::unique_ptr<AppState>> setup_app(const shell::AppHandle& app,
                                            const std::filesystem::path& app_data_dir);

// Runs build_app_context on a thread with an 8 MiB stack and joins it.
// Stops the program as a failed context build when it cannot.
shell::AppContext build_app_context_on_large_stack();

}  // namespace lumvane::app

// Model preparation at start-up. This build has no model store yet: there is
// nothing to fetch or verify, so the preparation ends at once, ready and
// without error (the front-end's model gate opens), and the debug log says
// that no model is prepared.
#pragma once

#include <filesystem>

#include "db/shared_db.h"
#include "shell/shell_host.h"

namespace lumvane::models {

// Runs once per process; later calls do nothing.
void start_models_bootstrap(const shell::AppHandle& app, const std::filesystem::path& app_data_dir,
                            const db::SharedDb& db);

}  // namespace lumvane::models

// Model preparation at start-up. The model store is not built yet, so no
// preparation starts and the bootstrap flags stay as they are.
#pragma once

#include <filesystem>

#include "db/shared_db.h"
#include "shell/shell_host.h"

namespace lumvane::models {

void start_models_bootstrap(const shell::AppHandle& app, const std::filesystem::path& app_data_dir,
                            const db::SharedDb& db);

}  // namespace lumvane::models

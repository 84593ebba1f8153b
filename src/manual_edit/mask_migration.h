// The one-shot migration of older edit sidecars at start-up. Edit sidecars
// are not built yet, so there is nothing to migrate and no thread starts.
#pragma once

#include <filesystem>

#include "db/shared_db.h"

namespace lumvane::manual_edit {

void start_mask_migration(const std::filesystem::path& app_data_dir, const db::SharedDb& db);

}  // namespace lumvane::manual_edit

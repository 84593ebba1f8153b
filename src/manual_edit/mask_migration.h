// The one-shot start-up pass that copies the masks of edit records into XMP
// sidecars. Masks are not written to XMP yet, so it migrates nothing and no
// thread starts.
#pragma once

#include <filesystem>

#include "db/shared_db.h"

namespace lumvane::manual_edit {

void start_mask_migration(const std::filesystem::path& app_data_dir, const db::SharedDb& db);

}  // namespace lumvane::manual_edit

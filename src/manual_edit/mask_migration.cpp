/*
 * An empty start_mask_migration: neither argument is used and nothing runs.
 */
#include "manual_edit/mask_migration.h"

namespace lumvane::manual_edit {

void start_mask_migration(const std::filesystem::path&, const db::SharedDb&) {}

}  // namespace lumvane::manual_edit

// Bringing an older catalogue up to date: the legacy cull-table drop that runs
// before the schema text, and the column migrations that run after it. Used by
// open_db only.
#pragma once

#include "db/db_error.h"
#include "db/sqlite.h"

namespace lumvane::db {

// Drops photo_cull_results and cull_tags when photo_cull_results exists in
// its old form (without label_tag_id); the schema text recreates both empty.
DbStatus drop_legacy_cull_tables(Connection& conn);

// Adds the columns older catalogues lack, in a fixed order, with the rating
// and colour back-fill and the migration indexes. Each migration runs in its
// own transaction, so a failure leaves that migration wholly undone; the ones
// before it stay applied. Idempotent.
DbStatus run_column_migrations(Connection& conn);

}  // namespace lumvane::db

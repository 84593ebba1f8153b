// Opening the catalogue: the file, its connection settings, the schema, the
// column migrations and the seed rows.
#pragma once

#include <filesystem>

#include "db/db_error.h"
#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::db {

inline constexpr const char* kCatalogueFileName = "lumvane.db";

// Run on every catalogue connection right after it is opened, as one batch.
// The busy time-out comes first: switching to WAL already needs the file's
// lock, so a second instance starting at the same moment waits, not fails.
inline constexpr const char* kConnectionPragmas =
    "PRAGMA busy_timeout = 3000;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;";

// The catalogue file inside the application data folder.
std::filesystem::path catalogue_path(const std::filesystem::path& app_data_dir);

// Opens the catalogue file (created owner-only when missing; an existing one,
// with its WAL files, is narrowed to owner-only) and applies the connection
// pragmas; nothing else. For every connection besides open_db's own.
DbResult<Connection> open_catalogue_connection(const std::filesystem::path& db_file);

// Creates the application data folder with its parents (Io on failure),
// opens "lumvane.db" in it, drops the legacy cull tables, applies the schema
// text and the column migrations, seeds the model registry and the cull tags,
// and loads the cull tag cache. The first failing step ends the opening with
// its error; steps already done stay applied. Call once, before anything
// else uses the catalogue.
DbResult<SharedDb> open_db(const std::filesystem::path& app_data_dir);

// Inserts the five built-in model_registry rows, each only when its
// (name, version, role) is new, so later edits of those rows survive.
DbStatus seed_model_registry(Connection& conn);

}  // namespace lumvane::db

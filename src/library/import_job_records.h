// ImportJob: an album import's row of the jobs table as the front-end and
// the agent read it, and its two reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/checked_row.h"
#include "db/shared_db.h"

namespace lumvane::library {

// The error of an import that a process left running when it ended.
inline constexpr const char* kImportInterrupted =
    "Import interrupted: the application closed before it finished. Photos not reached were not imported.";

struct ImportJob {
  std::int64_t id = 0;
  std::int64_t album_id = 0;
  std::string status;
  std::int64_t total_discovered = 0;
  std::int64_t processed = 0;
  std::int64_t valid_count = 0;
  std::int64_t invalid_count = 0;
  std::optional<std::string> error_message;
  std::optional<std::string> phase;
};

// All nine keys in declaration order; errorMessage and phase null when empty.
nlohmann::ordered_json to_json(const ImportJob& job);

// Columns id, album_id, status, total, processed, valid_count, invalid_count,
// error_message, phase; NULL counts read as 0.
ImportJob map_import_job_row(db::CheckedRow& row);

// The import job of that id when its album is `user_id`'s. An unknown id, a
// job of another kind (a cull's) and a job of another user's album are all
// the no-rows error. Thread-safe.
db::DbResult<ImportJob> load_import_job(const db::SharedDb& db, std::int64_t user_id, std::int64_t job_id);

// The album's newest import job (largest id), or nothing when the album has
// none, is unknown, or is not `user_id`'s. Thread-safe.
db::DbResult<std::optional<ImportJob>> load_latest_import_job(const db::SharedDb& db, std::int64_t user_id,
                                                              std::int64_t album_id);

// For start-up, before any import can start: every import job still
// 'pending' or 'running' was left so by a process that ended mid-import (an
// import is never resumed). Ends each 'failed' with kImportInterrupted, its
// album 'error' (as any failed import; still 'importing' only), and the
// album's photos still 'pending' 'invalid', so they read as not imported;
// indexed photos stay. One transaction. Returns the ids of the jobs ended.
db::DbResult<std::vector<std::int64_t>> fail_interrupted_imports(const db::SharedDb& db);

// --- On a connection the caller has locked; the caller checks the owner ---

// The import job of that id (a job of another kind is none).
db::DbResult<std::optional<ImportJob>> find_import_job(db::Connection& conn, std::int64_t job_id);
// The album's newest import job, or none.
db::DbResult<std::optional<ImportJob>> find_latest_import_job(db::Connection& conn, std::int64_t album_id);

}  // namespace lumvane::library

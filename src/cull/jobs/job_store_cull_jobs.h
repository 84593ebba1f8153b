// Cull jobs: the `jobs` rows with job_type 'cull', their reads, progress,
// phase and cancellation. Creation and the final statuses, which also touch
// the run and the album, are in job_store_cull_runs.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/db_error.h"
#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::cull {

inline constexpr const char* kCullAlreadyRunning =
    "A cull job is already running for this album. Wait for it to finish or cancel.";

// Statuses of cull jobs and runs. Active: running, cancelling, finalizing
// (a run is never 'cancelling'). Terminal: completed, failed, cancelled.
inline constexpr const char* kCullRunning = "running";
inline constexpr const char* kCullCancelling = "cancelling";
inline constexpr const char* kCullFinalizing = "finalizing";
inline constexpr const char* kCullCompleted = "completed";
inline constexpr const char* kCullFailed = "failed";
inline constexpr const char* kCullCancelled = "cancelled";

// For SQL text: "status IN" + this.
inline constexpr const char* kActiveCullStatuses = " ('running', 'cancelling', 'finalizing')";

struct CullJob {
  std::int64_t id = 0;
  std::int64_t album_id = 0;
  std::string status;
  std::optional<std::string> phase;
  std::int64_t total = 0;
  std::int64_t processed = 0;
  std::optional<std::string> error_message;
  std::optional<std::int64_t> cull_run_id;
  bool cancel_requested = false;
};

// {id, albumId, status, phase, total, processed, errorMessage, cullRunId,
// cancelRequested} in this order; absent values are null.
nlohmann::ordered_json to_json(const CullJob& job);

// --- On a connection the caller has locked ---

// The cull job with this id, with known_run_id as its run when given, else
// its newest run (absent when it has none or that read fails). No cull job
// with the id (an import job's id included): "Query returned no rows".
db::DbResult<CullJob> load_cull_job(db::Connection& conn, std::int64_t job_id, std::optional<std::int64_t> known_run_id);

// The album's cull job with the highest id, with its run; none when the album
// has no cull job.
db::DbResult<std::optional<CullJob>> load_latest_cull_job(db::Connection& conn, std::int64_t album_id);

// True while the album has a cull job that is running, cancelling or finalizing.
db::DbResult<bool> has_active_cull_job(db::Connection& conn, std::int64_t album_id);

// --- On the shared handle; each takes the lock for its own statements ---

// The active cull jobs of the albums, album after album. An empty list is
// answered at once, without the lock.
db::DbResult<std::vector<std::int64_t>> find_active_cull_jobs(const db::SharedDb& db, std::span<const std::int64_t> album_ids);

// has_active_cull_job under the lock.
db::DbResult<bool> count_active_cull_jobs(const db::SharedDb& db, std::int64_t album_id);

db::DbStatus set_cull_job_processed(const db::SharedDb& db, std::int64_t job_id, std::int64_t processed);
db::DbStatus set_cull_phase(const db::SharedDb& db, std::int64_t job_id, std::string_view phase);

// Marks an active cull job 'cancelling' with cancel_requested set. A job that
// has already ended, or is missing, is left as it is; neither is an error.
// The run row is not touched.
db::DbStatus request_cull_cancel(const db::SharedDb& db, std::int64_t job_id);

// True when a cancel was requested, and when the job row is gone (its album
// was deleted), so that the workers of that job stop.
db::DbResult<bool> is_cull_cancel_requested(const db::SharedDb& db, std::int64_t job_id);

}  // namespace lumvane::cull

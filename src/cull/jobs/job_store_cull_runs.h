// Cull runs: creating a cull (its job, its run and the album's 'culling'),
// reading runs, and the status changes that end a cull.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cull/jobs/cull_request.h"
#include "db/db_error.h"
#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::cull {

// The error text a cull gets when the program ended while it ran.
inline constexpr const char* kCullInterrupted = "Cull interrupted: the application closed before it finished";

struct CullRun {
  std::int64_t id = 0;
  std::int64_t album_id = 0;
  std::optional<std::int64_t> job_id;
  std::string status;
  std::optional<std::string> photography_type;
  std::string planner_version;
  bool overwrite_xmp = false;
};

// {id, albumId, jobId, status, photographyType, plannerVersion, overwriteXmp}
// in this order; absent values are null.
nlohmann::ordered_json to_json(const CullRun& run);

// What a new cull records.
struct CullRunSetup {
  std::int64_t album_id = 0;
  std::string photography_type;
  cull::FeaturePlan plan;
  cull::StartCullRequest request;
  std::string scene_model;
  std::optional<std::string> face_model;
  std::optional<std::string> object_model;
};

struct CreatedCullJob {
  std::int64_t job_id = 0;
  std::int64_t cull_run_id = 0;
  std::int64_t total = 0;  // the album's indexed photos
};

// --- On a connection the caller has locked ---

// No run with the id: "Query returned no rows".
db::DbResult<CullRun> load_cull_run(db::Connection& conn, std::int64_t cull_run_id);
db::DbResult<std::int64_t> load_run_album_id(db::Connection& conn, std::int64_t cull_run_id);

// --- On the shared handle ---

// In one transaction: refuses with kCullAlreadyRunning while the album has an
// active cull; counts its indexed photos; inserts the job ('running', phase
// 'planning') and its run ('running', with the plan, the models in use and
// the request as JSON); sets the album 'culling'. On any failure nothing of
// it stays, so no half-made cull can block the album.
db::DbResult<CreatedCullJob> create_cull_job_and_run(const db::SharedDb& db, const CullRunSetup& setup);

// Sets the job's status, then the run's. The first failure is returned and
// the run is then left as it was.
db::DbStatus set_cull_status(const db::SharedDb& db, std::int64_t job_id, std::int64_t cull_run_id, std::string_view status);

// Job and run 'cancelled', then the album's status refreshed. Stops at the
// first failure; what was written stays.
db::DbStatus mark_cull_cancelled(const db::SharedDb& db, std::int64_t job_id, std::int64_t cull_run_id);

// Job and run 'failed' with message as their error, then the album's status
// refreshed. Stops at the first failure; what was written stays.
db::DbStatus mark_cull_failed(const db::SharedDb& db, std::int64_t job_id, std::int64_t cull_run_id,
                          std::string_view message);

// For start-up, before any cull can start: every cull job still active was
// left so by a process that ended mid-run. Ends each of them, and its runs
// that had not ended, 'failed' with kCullInterrupted, and refreshes their
// albums' status, in one transaction. Returns the ids of the jobs ended.
db::DbResult<std::vector<std::int64_t>> fail_interrupted_cull_jobs(const db::SharedDb& db);

}  // namespace lumvane::cull

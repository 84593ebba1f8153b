/*
 * Creates cull runs and ends them. create_cull_job_and_run works under one immediate transaction:
 * it checks that the album has no active cull job, inserts the 'running' job and its run with the
 * plan, models and request serialized as JSON, and marks the album 'culling'. set_cull_status
 * updates job and run together, and the mark_cull_* functions then recompute the album status from
 * its completed runs. fail_interrupted_cull_jobs marks every cull job left active as failed. Reads
 * of runs and their albums run on a connection the caller has locked.
 */
#include "cull/jobs/job_store_cull_runs.h"

#include <set>

#include <nlohmann/json.hpp>

#include "base/debug_log.h"
#include "base/json_optional.h"
#include "cull/jobs/job_store_cull_album.h"
#include "cull/jobs/job_store_cull_jobs.h"

namespace lumvane::cull {

using base::or_null;

namespace {

// Compact JSON text, or "{}" when the value holds text that JSON cannot carry
// (invalid UTF-8): the run is still recorded.
std::string dump_or_empty_object(const nlohmann::ordered_json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

std::string active_models_json(const CullRunSetup& setup) {
  nlohmann::ordered_json models;
  // Absent face or object model names are written as JSON null; the scene model is always written
  // as text.
  models["face"] = or_null(setup.face_model);
  models["object"] = or_null(setup.object_model);
  models["scene"] = setup.scene_model;
  return dump_or_empty_object(models);
}

db::DbResult<CreatedCullJob> insert_cull_job_and_run(db::Connection& conn, const CullRunSetup& setup) {
  auto active = has_active_cull_job(conn, setup.album_id);
  if (!active) return active.error();
  // A second start for the same album stops here with the kCullAlreadyRunning text before anything
  // is written.
  if (*active) return db::DbError::message(kCullAlreadyRunning);

  // total is counted once here from the album's indexed photos, stored on the job row and returned
  // in CreatedCullJob.
  auto total = conn.query_int64("SELECT COUNT(*) FROM photos WHERE album_id = ?1 AND status = 'indexed'",
                                {setup.album_id});
  if (!total) return total.error();
  if (auto r = conn.execute(
          "INSERT INTO jobs (album_id, job_type, status, phase, total, processed, cancel_requested) "
          "VALUES (?1, 'cull', 'running', 'planning', ?2, 0, 0)",
          {setup.album_id, *total});
      !r) {
    return r.error();
  }
  // Read right after its insert, before the cull_runs insert replaces last_insert_rowid.
  const std::int64_t job_id = conn.last_insert_rowid();

  const std::string features = dump_or_empty_object(cull::to_json(setup.plan));
  const std::string models = active_models_json(setup);
  const std::string prefs = dump_or_empty_object(cull::prefs_to_json(setup.request));
  if (auto r = conn.execute(
          "INSERT INTO cull_runs (album_id, job_id, status, photography_type, planner_version, "
          "enabled_features_json, active_models_json, prefs_json, overwrite_xmp) "
          "VALUES (?1, ?2, 'running', ?3, ?4, ?5, ?6, ?7, ?8)",
          {setup.album_id, job_id, setup.photography_type, "1", features, models, prefs,
           setup.request.overwrite_xmp ? 1 : 0});
      !r) {
    return r.error();
  }
  const std::int64_t run_id = conn.last_insert_rowid();

  // Done last, so the album turns 'culling' only after both rows are written; any earlier error
  // returns first.
  if (auto r = conn.execute("UPDATE albums SET status = 'culling', updated_at = datetime('now') WHERE id = ?1",
                            {setup.album_id});
      !r) {
    return r.error();
  }
  return CreatedCullJob{job_id, run_id, *total};
}

}  // namespace

nlohmann::ordered_json to_json(const CullRun& run) {
  nlohmann::ordered_json j;
  j["id"] = run.id;
  j["albumId"] = run.album_id;
  j["jobId"] = or_null(run.job_id);
  j["status"] = run.status;
  j["photographyType"] = or_null(run.photography_type);
  j["plannerVersion"] = run.planner_version;
  j["overwriteXmp"] = run.overwrite_xmp;
  return j;
}

db::DbResult<CullRun> load_cull_run(db::Connection& conn, std::int64_t cull_run_id) {
  return conn.query_row(
      "SELECT id, album_id, job_id, status, photography_type, planner_version, overwrite_xmp FROM cull_runs "
      "WHERE id = ?1",
      {cull_run_id}, [](const db::Row& row) {
        // Built positionally: job_id and photography_type are nullable columns, planner_version is
        // not, and any nonzero overwrite_xmp reads as true.
        return CullRun{row.int64(0),         row.int64(1),         row.optional_int64(2), row.text(3),
                       row.optional_text(4), row.text(5),          row.int64(6) != 0};
      });
}

db::DbResult<std::int64_t> load_run_album_id(db::Connection& conn, std::int64_t cull_run_id) {
  return conn.query_int64("SELECT album_id FROM cull_runs WHERE id = ?1", {cull_run_id});
}

db::DbResult<CreatedCullJob> create_cull_job_and_run(const db::SharedDb& db, const CullRunSetup& setup) {
  return db::with_conn(db, [&](db::Connection& conn) {
    // Immediate: the check and the inserts must see one state of the file,
    // also against the writer thread's connection.
    return db::in_transaction(conn, db::TransactionBehavior::Immediate,
                          [&](db::Connection& c) { return insert_cull_job_and_run(c, setup); });
  });
}

db::DbStatus set_cull_status(const db::SharedDb& db, std::int64_t job_id, std::int64_t cull_run_id, std::string_view status) {
  // Both updates share one lock hold but no transaction. The job row is written first, and an
  // error there returns before the run row is touched. Neither statement changes the album.
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbStatus {
    if (auto r = conn.execute("UPDATE jobs SET status = ?2, updated_at = datetime('now') WHERE id = ?1",
                              {job_id, status});
        !r) {
      return r.error();
    }
    if (auto r = conn.execute("UPDATE cull_runs SET status = ?2, updated_at = datetime('now') WHERE id = ?1",
                              {cull_run_id, status});
        !r) {
      return r.error();
    }
    return db::DbStatus::ok();
  });
}

namespace {

db::DbStatus refresh_album_of_run(const db::SharedDb& db, std::int64_t cull_run_id) {
  // Uses two separate lock holds: one to read the run's album, then
  // refresh_album_status_after_cull takes the lock again.
  auto album_id = db::with_conn(db, [&](db::Connection& conn) { return load_run_album_id(conn, cull_run_id); });
  if (!album_id) return album_id.error();
  return refresh_album_status_after_cull(db, *album_id);
}

}  // namespace

db::DbStatus mark_cull_cancelled(const db::SharedDb& db, std::int64_t job_id, std::int64_t cull_run_id) {
  // A status error returns before the album is refreshed, so the album status is left as it was.
  if (auto s = set_cull_status(db, job_id, cull_run_id, kCullCancelled); !s) return s;
  return refresh_album_of_run(db, cull_run_id);
}

db::DbStatus mark_cull_failed(const db::SharedDb& db, std::int64_t job_id, std::int64_t cull_run_id,
                          std::string_view message) {
  // The two failure updates and the album-id read share one hold of the lock;
  // the album refresh takes it again.
  auto album_id = db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::int64_t> {
    // The same message is stored on the job row and on the run row.
    if (auto r = conn.execute(
            "UPDATE jobs SET status = 'failed', error_message = ?2, updated_at = datetime('now') WHERE id = ?1",
            {job_id, message});
        !r) {
      return r.error();
    }
    if (auto r = conn.execute(
            "UPDATE cull_runs SET status = 'failed', error_message = ?2, updated_at = datetime('now') WHERE id = ?1",
            {cull_run_id, message});
        !r) {
      return r.error();
    }
    // The run's album id is read on the same connection before the lock is released, and that id
    // is what the refresh below uses.
    return load_run_album_id(conn, cull_run_id);
  });
  if (!album_id) return album_id.error();
  return refresh_album_status_after_cull(db, *album_id);
}

db::DbResult<std::vector<std::int64_t>> fail_interrupted_cull_jobs(const db::SharedDb& db) {
  struct Interrupted {
    std::int64_t job_id;
    std::int64_t album_id;
  };
  auto ended = db::with_conn(db, [&](db::Connection& conn) {
    return db::in_transaction(
        conn, db::TransactionBehavior::Immediate, [&](db::Connection& c) -> db::DbResult<std::vector<Interrupted>> {
          // Ordered by id, so the returned list and the debug lines ascend by job id.
          auto jobs = c.query_rows(
              std::string("SELECT id, album_id FROM jobs WHERE job_type = 'cull' AND status IN") +
                  kActiveCullStatuses + " ORDER BY id",
              {}, [](const db::Row& row) { return Interrupted{row.int64(0), row.int64(1)}; });
          if (!jobs) return jobs.error();
          std::set<std::int64_t> albums;
          for (const Interrupted& job : *jobs) {
            if (auto r = c.execute(
                    "UPDATE jobs SET status = 'failed', error_message = ?2, updated_at = datetime('now') "
                    "WHERE id = ?1",
                    {job.job_id, kCullInterrupted});
                !r) {
              return r.error();
            }
            if (auto r = c.execute(
                    "UPDATE cull_runs SET status = 'failed', error_message = ?2, updated_at = datetime('now') "
                    "WHERE job_id = ?1 AND status NOT IN ('completed', 'failed', 'cancelled')",
                    {job.job_id, kCullInterrupted});
                !r) {
              return r.error();
            }
            // Kept in a set, so an album with several interrupted jobs is refreshed once, after
            // all its jobs are failed. For example, jobs 4 and 7 both on album 2 lead to one
            // refresh of album 2.
            albums.insert(job.album_id);
          }
          for (std::int64_t album_id : albums) {
            // Refreshed inside the transaction through the connection overload, since the lock is
            // already held here.
            if (auto s = refresh_album_status_after_cull(c, album_id); !s) return s.error();
          }
          return jobs;
        });
  });
  if (!ended) return ended.error();
  std::vector<std::int64_t> job_ids;
  for (const Interrupted& job : *ended) {
    // Logged only after the transaction has returned successfully, outside the lock; a failure
    // anywhere returns the error and no ids.
    base::push_debug_log("[cull] interrupted job=" + std::to_string(job.job_id) +
                         " album=" + std::to_string(job.album_id) + " marked failed at start-up");
    job_ids.push_back(job.job_id);
  }
  return job_ids;
}

}  // namespace lumvane::cull

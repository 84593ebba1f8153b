/*
 * Reads and updates the cull rows of the shared jobs table. Functions on a Connection expect the
 * caller to hold the lock and can be combined into one transaction, while those on SharedDb take
 * the lock for their own statements. The reads filter on job_type = 'cull', so an import job's id
 * looks missing; the progress, phase and cancel-check statements select by id alone. A job's run
 * id comes from cull_runs, not from the jobs row.
 */
#include "cull/jobs/job_store_cull_jobs.h"

#include <nlohmann/json.hpp>

#include "base/json_optional.h"

namespace lumvane::cull {

using db::execute_locked;
using base::or_null;

namespace {

// The columns id, album_id, status, phase, total, processed, error_message,
// cancel_requested, in this order.
CullJob read_cull_job(const db::Row& row) {
  CullJob job;
  job.id = row.int64(0);
  job.album_id = row.int64(1);
  job.status = row.text(2);
  job.phase = row.optional_text(3);
  job.total = row.int64(4);
  job.processed = row.int64(5);
  job.error_message = row.optional_text(6);
  // Any nonzero stored value reads as a requested cancel.
  job.cancel_requested = row.int64(7) != 0;
  return job;
}

}  // namespace

nlohmann::ordered_json to_json(const CullJob& job) {
  nlohmann::ordered_json j;
  j["id"] = job.id;
  j["albumId"] = job.album_id;
  j["status"] = job.status;
  j["phase"] = or_null(job.phase);
  j["total"] = job.total;
  j["processed"] = job.processed;
  j["errorMessage"] = or_null(job.error_message);
  j["cullRunId"] = or_null(job.cull_run_id);
  j["cancelRequested"] = job.cancel_requested;
  return j;
}

db::DbResult<CullJob> load_cull_job(db::Connection& conn, std::int64_t job_id, std::optional<std::int64_t> known_run_id) {
  auto job = conn.query_row(
      "SELECT id, album_id, status, phase, total, processed, error_message, cancel_requested FROM jobs "
      "WHERE id = ?1 AND job_type = 'cull'",
      {job_id}, read_cull_job);
  if (!job) return job.error();
  if (known_run_id) {
    job->cull_run_id = known_run_id;
  } else if (auto run = conn.query_int64("SELECT id FROM cull_runs WHERE job_id = ?1 ORDER BY id DESC LIMIT 1",
                                         {job_id})) {
    job->cull_run_id = *run;
  }
  return job;
}

db::DbResult<std::optional<CullJob>> load_latest_cull_job(db::Connection& conn, std::int64_t album_id) {
  auto jobs = conn.query_rows(
      "SELECT j.id, j.album_id, j.status, j.phase, j.total, j.processed, j.error_message, j.cancel_requested, r.id "
      "FROM jobs j LEFT JOIN cull_runs r ON r.job_id = j.id WHERE j.album_id = ?1 AND j.job_type = 'cull' "
      "ORDER BY j.id DESC, r.id DESC LIMIT 1",
      {album_id}, [](const db::Row& row) {
        CullJob job = read_cull_job(row);
        job.cull_run_id = row.optional_int64(8);
        return job;
      });
  if (!jobs) return jobs.error();
  // Uses query_rows instead of query_row, so an album without cull jobs gives an empty optional
  // rather than the no-rows error.
  if (jobs->empty()) return std::optional<CullJob>();
  return std::optional<CullJob>(std::move(jobs->front()));
}

db::DbResult<bool> has_active_cull_job(db::Connection& conn, std::int64_t album_id) {
  auto count = conn.query_int64(
      std::string("SELECT COUNT(*) FROM jobs WHERE album_id = ?1 AND job_type = 'cull' AND status IN") +
          kActiveCullStatuses,
      {album_id});
  if (!count) return count.error();
  return *count > 0;
}

db::DbResult<std::vector<std::int64_t>> find_active_cull_jobs(const db::SharedDb& db,
                                                         std::span<const std::int64_t> album_ids) {
  if (album_ids.empty()) return std::vector<std::int64_t>();
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::vector<std::int64_t>> {
    // The statement is prepared once and re-run per album. The first failing album returns its
    // error and drops the ids already gathered, and an album listed twice contributes its jobs
    // twice.
    auto stmt = conn.prepare(
        std::string("SELECT id FROM jobs WHERE album_id = ?1 AND job_type = 'cull' AND status IN") +
        kActiveCullStatuses);
    if (!stmt) return stmt.error();
    std::vector<std::int64_t> ids;
    for (std::int64_t album_id : album_ids) {
      auto found = stmt->query_rows({album_id}, [](const db::Row& row) { return row.int64(0); });
      if (!found) return found.error();
      ids.insert(ids.end(), found->begin(), found->end());
    }
    return ids;
  });
}

db::DbResult<bool> count_active_cull_jobs(const db::SharedDb& db, std::int64_t album_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return has_active_cull_job(conn, album_id); });
}

db::DbStatus set_cull_job_processed(const db::SharedDb& db, std::int64_t job_id, std::int64_t processed) {
  // Selects by id alone, like set_cull_phase, so an id with no row changes nothing.
  return execute_locked(db, "UPDATE jobs SET processed = ?2, updated_at = datetime('now') WHERE id = ?1",
                        {job_id, processed});
}

db::DbStatus set_cull_phase(const db::SharedDb& db, std::int64_t job_id, std::string_view phase) {
  return execute_locked(db, "UPDATE jobs SET phase = ?2, updated_at = datetime('now') WHERE id = ?1",
                        {job_id, phase});
}

db::DbStatus request_cull_cancel(const db::SharedDb& db, std::int64_t job_id) {
  // Only active jobs: a cancel must never bring an ended job back to life.
  return execute_locked(db,
                        std::string("UPDATE jobs SET cancel_requested = 1, status = 'cancelling', "
                                    "updated_at = datetime('now') WHERE id = ?1 AND job_type = 'cull' AND status IN") +
                            kActiveCullStatuses,
                        {job_id});
}

db::DbResult<bool> is_cull_cancel_requested(const db::SharedDb& db, std::int64_t job_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<bool> {
    auto flag = conn.query_int64("SELECT cancel_requested FROM jobs WHERE id = ?1", {job_id});
    if (!flag) {
      // Only the no-rows error becomes true; any other read error reaches the caller unchanged.
      if (flag.error().is_no_rows()) return true;
      return flag.error();
    }
    return *flag != 0;
  });
}

}  // namespace lumvane::cull

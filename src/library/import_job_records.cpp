/*
 * Reads the import rows of the jobs table into ImportJob values and writes them as JSON, and at
 * start-up ends the imports a previous process left unfinished. Reads go through four fixed
 * queries. Two filter on the album's owner inside the SQL and take the SharedDb lock themselves;
 * the other two run on a connection the caller already holds and check no owner. All four select
 * the same nine columns in the order map_import_job_row reads them by position, so a column added
 * to one query must be added to every query and to the mapper.
 */
#include "library/import_job_records.h"

#include "base/debug_log.h"
#include "base/json_optional.h"

namespace lumvane::library {

using base::or_null;

namespace {

// The owner's condition sits in the query, so another user's job reads as a
// missing one.
constexpr std::string_view kJobById =
    "SELECT id, album_id, status, total, processed, valid_count, invalid_count, error_message, phase "
    "FROM jobs WHERE id = ?1 AND job_type = 'import' "
    "AND album_id IN (SELECT id FROM albums WHERE user_id = ?2)";

// The owner check is the same subquery as in kJobById; ORDER BY id DESC LIMIT 1 keeps only the row
// with the largest id.
constexpr std::string_view kLatestJobOfAlbum =
    "SELECT id, album_id, status, total, processed, valid_count, invalid_count, error_message, phase "
    "FROM jobs WHERE album_id = ?1 AND job_type = 'import' "
    "AND album_id IN (SELECT id FROM albums WHERE user_id = ?2) ORDER BY id DESC LIMIT 1";

// No owner condition: only for callers that have already checked the album's owner on the same
// locked connection.
constexpr std::string_view kAnyUsersJobById =
    "SELECT id, album_id, status, total, processed, valid_count, invalid_count, error_message, phase "
    "FROM jobs WHERE id = ?1 AND job_type = 'import'";

constexpr std::string_view kAnyUsersLatestJobOfAlbum =
    "SELECT id, album_id, status, total, processed, valid_count, invalid_count, error_message, phase "
    "FROM jobs WHERE album_id = ?1 AND job_type = 'import' ORDER BY id DESC LIMIT 1";

}  // namespace

nlohmann::ordered_json to_json(const ImportJob& job) {
  nlohmann::ordered_json out;
  out["id"] = job.id;
  out["albumId"] = job.album_id;
  out["status"] = job.status;
  out["totalDiscovered"] = job.total_discovered;
  out["processed"] = job.processed;
  out["validCount"] = job.valid_count;
  out["invalidCount"] = job.invalid_count;
  out["errorMessage"] = or_null(job.error_message);
  out["phase"] = or_null(job.phase);
  return out;
}

ImportJob map_import_job_row(db::CheckedRow& row) {
  ImportJob job;
  job.id = row.integer(0);
  job.album_id = row.integer(1);
  job.status = row.text(2);
  job.total_discovered = row.integer(3);
  job.processed = row.integer(4);
  // Only these two counts may be NULL and read as 0; total and processed are read as required
  // integers.
  job.valid_count = row.optional_integer(5).value_or(0);
  job.invalid_count = row.optional_integer(6).value_or(0);
  job.error_message = row.optional_text(7);
  job.phase = row.optional_text(8);
  return job;
}

db::DbResult<ImportJob> load_import_job(const db::SharedDb& db, std::int64_t user_id, std::int64_t job_id) {
  return with_conn(db, [&](db::Connection& conn) -> db::DbResult<ImportJob> {
    auto found = db::query_checked_optional_row(conn, kJobById, {job_id, user_id}, map_import_job_row);
    // found carries either the query error or an optional row; an empty row is turned into the
    // no-rows error just below.
    if (!found) return found.error();
    if (!*found) return db::DbError::no_rows();
    return std::move(**found);
  });
}

db::DbResult<std::optional<ImportJob>> load_latest_import_job(const db::SharedDb& db, std::int64_t user_id,
                                                              std::int64_t album_id) {
  return with_conn(db, [&](db::Connection& conn) {
    return db::query_checked_optional_row(conn, kLatestJobOfAlbum, {album_id, user_id}, map_import_job_row);
  });
}

db::DbResult<std::optional<ImportJob>> find_import_job(db::Connection& conn, std::int64_t job_id) {
  return db::query_checked_optional_row(conn, kAnyUsersJobById, {job_id}, map_import_job_row);
}

db::DbResult<std::optional<ImportJob>> find_latest_import_job(db::Connection& conn, std::int64_t album_id) {
  return db::query_checked_optional_row(conn, kAnyUsersLatestJobOfAlbum, {album_id}, map_import_job_row);
}

db::DbResult<std::vector<std::int64_t>> fail_interrupted_imports(const db::SharedDb& db) {
  struct Interrupted {
    std::int64_t job_id;
    std::int64_t album_id;
  };
  // The select and every update share one lock and one Immediate transaction, which takes the
  // write lock when it begins, so the set of jobs cannot change between the select and the
  // updates.
  auto ended = db::with_conn(db, [&](db::Connection& conn) {
    return db::in_transaction(
        conn, db::TransactionBehavior::Immediate,
        [&](db::Connection& c) -> db::DbResult<std::vector<Interrupted>> {
          auto jobs = c.query_rows(
              "SELECT id, album_id FROM jobs WHERE job_type = 'import' AND status IN ('pending', 'running') "
              "ORDER BY id",
              {}, [](const db::Row& row) { return Interrupted{row.int64(0), row.int64(1)}; });
          if (!jobs) return jobs.error();
          // Each job's three updates run in order; the first that fails skips the rest of that job
          // and returns its error from the transaction body, so later jobs are not touched.
          for (const Interrupted& job : *jobs) {
            auto r = c.execute(
                "UPDATE jobs SET status = 'failed', error_message = ?2, updated_at = datetime('now') WHERE id = ?1",
                {job.job_id, kImportInterrupted});
            if (r) {
              // The status condition leaves an album that has already moved out of 'importing' as
              // it is.
              r = c.execute("UPDATE albums SET status = 'error', updated_at = datetime('now') "
                            "WHERE id = ?1 AND status = 'importing'",
                            {job.album_id});
            }
            if (r) {
              // Only photos still 'pending' change, and they get an indexed_at time too; photos
              // already indexed keep their status.
              r = c.execute("UPDATE photos SET status = 'invalid', indexed_at = datetime('now') "
                            "WHERE album_id = ?1 AND status = 'pending'",
                            {job.album_id});
            }
            if (!r) return r.error();
          }
          return jobs;
        });
  });
  // Logging waits until the transaction has returned, so a sweep that failed logs nothing.
  if (!ended) return ended.error();
  std::vector<std::int64_t> job_ids;
  for (const Interrupted& job : *ended) {
    base::push_debug_log("[import] interrupted job=" + std::to_string(job.job_id) +
                         " album=" + std::to_string(job.album_id) + " marked failed at start-up");
    job_ids.push_back(job.job_id);
  }
  return job_ids;
}

}  // namespace lumvane::library

/*
 * Checks that a cull job or cull run belongs to a user by reading the user id of its album. A
 * missing row, a null owner and another user's id all return the same no-rows error.
 */
#include "cull/jobs/cull_access.h"

#include <string_view>

namespace lumvane::cull {

namespace {

// `sql` selects the owner's id of the one thing named by ?1.
db::DbStatus require_owner(const db::SharedDb& db, std::string_view sql, std::int64_t id, std::int64_t user_id) {
  auto owner = db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_optional_row(sql, {id}, [](const db::Row& row) { return row.optional_int64(0); });
  });
  if (!owner) return owner.error();
  // The three dereferences test that the query ran, that a row came back, and that its owner
  // column was not null, before comparing the owner with the user.
  if (!*owner || !**owner || ***owner != user_id) return db::DbError::no_rows();
  return db::DbStatus::ok();
}

}  // namespace

db::DbStatus require_user_cull_job(const db::SharedDb& db, std::int64_t user_id, std::int64_t job_id) {
  return require_owner(db,
                       "SELECT a.user_id FROM jobs j JOIN albums a ON a.id = j.album_id "
                       "WHERE j.id = ?1 AND j.job_type = 'cull'",
                       job_id, user_id);
}

db::DbStatus require_user_cull_run(const db::SharedDb& db, std::int64_t user_id, std::int64_t cull_run_id) {
  return require_owner(db, "SELECT a.user_id FROM cull_runs r JOIN albums a ON a.id = r.album_id WHERE r.id = ?1",
                       cull_run_id, user_id);
}

}  // namespace lumvane::cull

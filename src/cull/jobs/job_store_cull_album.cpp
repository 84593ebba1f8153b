/*
 * Reads and writes the album rows a cull depends on. Each function takes the database lock through
 * with_conn or execute_locked, except the refresh overload that runs on a connection the caller
 * already holds. load_photos_for_cull supplies the work list, the load_album_* readers supply
 * name, owner and photography type, and the status writers mark the album during and after a run.
 */
#include "cull/jobs/job_store_cull_album.h"


namespace lumvane::cull {

db::DbResult<std::vector<CullPhoto>> load_photos_for_cull(const db::SharedDb& db, std::int64_t album_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_rows(
        "SELECT p.id, p.file_path, p.preview_path, COALESCE(q.is_corrupted, 0) FROM photos p "
        "LEFT JOIN photo_quality q ON q.photo_id = p.id LEFT JOIN photo_metadata m ON m.photo_id = p.id "
        "WHERE p.album_id = ?1 AND p.status = 'indexed' ORDER BY COALESCE(m.capture_time, ''), p.id",
        {album_id}, [](const db::Row& row) {
          // Any nonzero is_corrupted counts as corrupted, and the COALESCE makes a missing quality
          // row read as 0.
          return CullPhoto{row.int64(0), row.text(1), row.optional_text(2), row.int64(3) != 0};
        });
  });
}

db::DbResult<std::string> load_album_name(const db::SharedDb& db, std::int64_t album_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_row("SELECT name FROM albums WHERE id = ?1", {album_id},
                          [](const db::Row& row) { return row.text(0); });
  });
}

db::DbResult<std::int64_t> load_album_user_id(const db::SharedDb& db, std::int64_t album_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_int64("SELECT user_id FROM albums WHERE id = ?1", {album_id});
  });
}

db::DbResult<std::string> load_album_photography_type(const db::SharedDb& db, std::int64_t album_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_row("SELECT photography_type FROM albums WHERE id = ?1", {album_id},
                          [](const db::Row& row) { return row.text(0); });
  });
}

db::DbStatus set_album_status(const db::SharedDb& db, std::int64_t album_id, std::string_view status) {
  return db::execute_locked(
      db, "UPDATE albums SET status = ?2, updated_at = datetime('now') WHERE id = ?1", {album_id, status});
}

db::DbStatus refresh_album_status_after_cull(db::Connection& conn, std::int64_t album_id) {
  // Counts every completed run of the album, not just the newest. One completed run and a later
  // failed one give 1, so the album stays 'culled'.
  auto completed =
      conn.query_int64("SELECT COUNT(*) FROM cull_runs WHERE album_id = ?1 AND status = 'completed'", {album_id});
  if (!completed) return completed.error();
  if (auto r = conn.execute("UPDATE albums SET status = ?2, updated_at = datetime('now') WHERE id = ?1",
                            {album_id, *completed > 0 ? "culled" : "ready"});
      !r) {
    return r.error();
  }
  return db::DbStatus::ok();
}

db::DbStatus refresh_album_status_after_cull(const db::SharedDb& db, std::int64_t album_id) {
  // Takes the lock through with_conn and delegates to the connection overload, so both paths run
  // the same two statements.
  return db::with_conn(db, [&](db::Connection& conn) { return refresh_album_status_after_cull(conn, album_id); });
}

}  // namespace lumvane::cull

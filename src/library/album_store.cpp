/*
 * Holds the SQL behind the album operations. Each one runs inside with_conn, and each write wraps
 * its statements in an immediate transaction, so a failed step leaves none of the earlier ones
 * behind. The album reads share one SELECT with a tail appended, whose subqueries count the photos
 * and pick the cover from the lowest-id photo. Ownership is enforced in the SQL itself, by a
 * user_id condition on every read and delete.
 */
#include "library/album_store.h"

#include <algorithm>

namespace lumvane::library {

namespace {

// The cover prefers the preview path and falls back to the file path; an album without photos gets
// NULL there. The column order must match the indices map_album_row reads.
constexpr std::string_view kAlbumQuery =
    "SELECT a.id, a.name, a.root_path, a.photography_type, a.include_subfolders, a.generate_previews, "
    "a.status, a.created_at, a.updated_at, "
    "(SELECT COUNT(*) FROM photos p WHERE p.album_id = a.id) AS photo_count, "
    "(SELECT COALESCE(p.preview_path, p.file_path) FROM photos p WHERE p.album_id = a.id "
    "ORDER BY p.id ASC LIMIT 1) AS cover_path "
    "FROM albums a";

std::string album_query(std::string_view tail) { return std::string(kAlbumQuery) + std::string(tail); }

db::DbStatus execute(db::Connection& conn, std::string_view sql, db::SqlParams params) {
  if (auto r = conn.execute(sql, params); !r) return r.error();
  return db::DbStatus::ok();
}

}  // namespace

db::DbResult<CreateAlbumResponse> insert_album_with_import_job(const db::SharedDb& db, const NewAlbum& album) {
  return with_conn(db, [&](db::Connection& conn) {
    // Immediate takes SQLite's write lock at BEGIN, so no other writer can come between the two
    // inserts.
    return db::in_transaction(
        conn, db::TransactionBehavior::Immediate, [&](db::Connection& c) -> db::DbResult<CreateAlbumResponse> {
          if (auto s = execute(c,
                               "INSERT INTO albums (user_id, name, root_path, photography_type, "
                               "include_subfolders, generate_previews, status) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'importing')",
                               {album.user_id, album.name, album.root_path, album.photography_type,
                                album.include_subfolders, album.generate_previews});
              !s)
            return s.error();
          CreateAlbumResponse created;
          // Read right after its own INSERT, on the same connection and inside the transaction, so
          // it is this album's id; the job id is read the same way after the second insert.
          created.album_id = c.last_insert_rowid();
          if (auto s = execute(c,
                               "INSERT INTO jobs (album_id, job_type, status, total, processed, valid_count, "
                               "invalid_count) VALUES (?1, 'import', 'pending', 0, 0, 0, 0)",
                               {created.album_id});
              !s)
            return s.error();
          created.job_id = c.last_insert_rowid();
          return created;
        });
  });
}

db::DbStatus fail_album_import(const db::SharedDb& db, std::int64_t album_id, std::int64_t job_id,
                               const std::string& message) {
  return with_conn(db, [&](db::Connection& conn) {
    return db::in_transaction(conn, db::TransactionBehavior::Immediate, [&](db::Connection& c) -> db::DbStatus {
      if (auto s = execute(c,
                           "UPDATE jobs SET status = 'failed', error_message = ?2, updated_at = datetime('now') "
                           "WHERE id = ?1",
                           {job_id, message});
          !s)
        return s;
      // Runs only when the job update succeeded; an unknown id changes no rows and still counts as
      // success, since execute ignores the change count.
      return execute(c, "UPDATE albums SET status = 'error', updated_at = datetime('now') WHERE id = ?1",
                     {album_id});
    });
  });
}

db::DbResult<AlbumDto> load_album(const db::SharedDb& db, std::int64_t album_id, std::int64_t user_id) {
  // Built once, on the first call, from the shared query; a function-local static makes that
  // initialization thread-safe.
  static const std::string sql = album_query(" WHERE a.id = ?1 AND a.user_id = ?2");
  return with_conn(db, [&](db::Connection& conn) -> db::DbResult<AlbumDto> {
    auto found = db::query_checked_optional_row(conn, sql, {album_id, user_id}, map_album_row);
    if (!found) return found.error();
    // A missing album and another user's album both end here and look the same to the caller.
    if (!*found) return db::DbError::no_rows();
    return std::move(**found);
  });
}

db::DbResult<std::vector<AlbumDto>> load_user_albums(const db::SharedDb& db, std::int64_t user_id) {
  // Orders by the stored created_at text, newest first; the id breaks ties between albums with
  // equal created_at.
  static const std::string sql = album_query(" WHERE a.user_id = ?1 ORDER BY a.created_at DESC, a.id DESC");
  return with_conn(db, [&](db::Connection& conn) {
    return db::query_checked_rows(conn, sql, {user_id}, map_album_row);
  });
}

db::DbResult<std::map<std::int64_t, std::string>> load_album_cover_files(const db::SharedDb& db,
                                                                         std::int64_t user_id) {
  return with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::map<std::int64_t, std::string>> {
    // Joins each album's MIN(id) photo back to photos for its file_path, only over the user's
    // albums; an album with no photos has no row.
    auto rows = db::query_checked_rows(
        conn,
        "SELECT p.album_id, p.file_path FROM photos p JOIN ("
        "SELECT album_id, MIN(id) AS id FROM photos "
        "WHERE album_id IN (SELECT id FROM albums WHERE user_id = ?1) GROUP BY album_id"
        ") first ON first.id = p.id",
        {user_id}, [](db::CheckedRow& row) { return std::pair(row.integer(0), row.text(1)); });
    if (!rows) return rows.error();
    return std::map<std::int64_t, std::string>(rows->begin(), rows->end());
  });
}

db::DbResult<std::vector<std::int64_t>> user_album_ids(const db::SharedDb& db, std::int64_t user_id,
                                                       std::span<const std::int64_t> album_ids) {
  // An empty list returns without locking the connection.
  if (album_ids.empty()) return std::vector<std::int64_t>();
  return with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::vector<std::int64_t>> {
    std::vector<std::int64_t> owned;
    for (std::int64_t id : album_ids) {
      // A repeated id is skipped, so the result lists each owned id once, at its first position.
      if (std::find(owned.begin(), owned.end(), id) != owned.end()) continue;
      auto found = conn.query_optional_row("SELECT id FROM albums WHERE id = ?1 AND user_id = ?2", {id, user_id},
                                           [](const db::Row& row) { return row.int64(0); });
      if (!found) return found.error();
      if (*found) owned.push_back(id);
    }
    return owned;
  });
}

db::DbResult<std::vector<std::int64_t>> delete_user_albums(const db::SharedDb& db,
                                                           std::span<const std::int64_t> album_ids,
                                                           std::int64_t user_id) {
  if (album_ids.empty()) return std::vector<std::int64_t>();
  return with_conn(db, [&](db::Connection& conn) {
    return db::in_transaction(
        conn, db::TransactionBehavior::Immediate, [&](db::Connection& c) -> db::DbResult<std::vector<std::int64_t>> {
          std::vector<std::int64_t> deleted;
          // Each delete is filtered by user_id; a repeated id deletes nothing the second time, so
          // it appears once in the result.
          for (std::int64_t id : album_ids) {
            auto changed = c.execute("DELETE FROM albums WHERE id = ?1 AND user_id = ?2", {id, user_id});
            if (!changed) return changed.error();
            // The change count tells a deleted row from an unknown or foreign id.
            if (*changed > 0) deleted.push_back(id);
          }
          return deleted;
        });
  });
}

}  // namespace lumvane::library

/*
 * Checks that an album, or a photo of one, belongs to the user through queries that filter on
 * albums.user_id, so a missing item and a foreign item fail alike. Each SharedDb form takes the
 * lock for a single query. The Connection form of require_user_album runs under a lock the caller
 * holds. Both album-photo checks share one lookup of the photo's id by path.
 */
#include "library/photo_access.h"

#include <optional>

namespace lumvane::library {

db::DbStatus require_user_album(db::Connection& conn, std::int64_t user_id, std::int64_t album_id) {
  // The id read is discarded; only whether a row came back matters, and a missing row arrives as
  // the query's no-rows error.
  auto found = conn.query_int64("SELECT id FROM albums WHERE id = ?1 AND user_id = ?2", {album_id, user_id});
  if (!found) return found.error();
  return db::DbStatus::ok();
}

db::DbStatus require_user_album(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id) {
  return with_conn(db, [&](db::Connection& conn) { return require_user_album(conn, user_id, album_id); });
}

namespace {

// The id of the photo at `file_path` in the user's album, or none.
Result<std::optional<std::int64_t>> user_album_photo_id(const db::SharedDb& db, std::int64_t user_id,
                                                        std::int64_t album_id, std::string_view file_path) {
  auto found = with_conn(db, [&](db::Connection& conn) {
    return conn.query_optional_row(
        "SELECT photos.id FROM photos JOIN albums ON albums.id = photos.album_id "
        "WHERE photos.album_id = ?1 AND albums.user_id = ?2 AND photos.file_path = ?3",
        {album_id, user_id, file_path}, [](const db::Row& row) { return row.int64(0); });
  });
  // Catalogue errors become text errors here, while a path with no row is an empty optional rather
  // than an error.
  if (!found) return found.error().to_error();
  return *found;
}

}  // namespace

Status require_user_album_photo(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id,
                                std::string_view file_path) {
  auto id = user_album_photo_id(db, user_id, album_id, file_path);
  if (!id) return id.error();
  if (!*id) return Error{kPhotoNotFound};
  return Status::ok();
}

Status require_user_album_photo(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id,
                                std::int64_t photo_id, std::string_view file_path) {
  auto id = user_album_photo_id(db, user_id, album_id, file_path);
  if (!id) return id.error();
  // A path of the album whose id is not photo_id counts as not found, the same as a missing path.
  if (!*id || **id != photo_id) return Error{kPhotoNotFound};
  return Status::ok();
}

Status require_user_photo(const db::SharedDb& db, std::int64_t user_id, std::string_view file_path) {
  auto found = with_conn(db, [&](db::Connection& conn) {
    return conn.query_optional_row(
        "SELECT photos.id FROM photos JOIN albums ON albums.id = photos.album_id "
        "WHERE albums.user_id = ?1 AND photos.file_path = ?2 LIMIT 1",
        {user_id, file_path}, [](const db::Row& row) { return row.int64(0); });
  });
  if (!found) return found.error().to_error();
  if (!*found) return Error{kPhotoNotFound};
  return Status::ok();
}

}  // namespace lumvane::library

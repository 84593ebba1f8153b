#include "library/photo_access.h"

namespace lumvane::library {

db::DbStatus require_album_photos(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id,
                                  const std::vector<std::string>& file_paths) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbStatus {
    auto owned = conn.query_int64("SELECT id FROM albums WHERE id = ?1 AND user_id = ?2", {album_id, user_id});
    if (!owned) return owned.error();
    for (const std::string& path : file_paths) {
      auto photo = conn.query_int64("SELECT id FROM photos WHERE album_id = ?1 AND file_path = ?2", {album_id, path});
      if (!photo) return photo.error();
    }
    return db::DbStatus::ok();
  });
}

}  // namespace lumvane::library

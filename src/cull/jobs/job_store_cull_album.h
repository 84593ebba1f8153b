// The album side of a cull: its photos to analyse, its photography type and
// the status it takes while and after it is culled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_error.h"
#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::cull {

// One photo to be culled.
struct CullPhoto {
  std::int64_t id = 0;
  std::string file_path;
  std::optional<std::string> preview_path;
  bool is_corrupted = false;  // false when the photo has no quality row
};

// The album's indexed photos, those without a capture time first, then by
// capture time text, ties by id.
db::DbResult<std::vector<CullPhoto>> load_photos_for_cull(const db::SharedDb& db, std::int64_t album_id);

// The album's name and owner, each one statement under the lock. A missing
// album is "Query returned no rows".
db::DbResult<std::string> load_album_name(const db::SharedDb& db, std::int64_t album_id);
db::DbResult<std::int64_t> load_album_user_id(const db::SharedDb& db, std::int64_t album_id);

// A missing album is "Query returned no rows".
db::DbResult<std::string> load_album_photography_type(const db::SharedDb& db, std::int64_t album_id);

db::DbStatus set_album_status(const db::SharedDb& db, std::int64_t album_id, std::string_view status);

// Sets the album 'culled' when any of its cull runs completed, else 'ready';
// so a failed or cancelled re-cull leaves an earlier result visible.
db::DbStatus refresh_album_status_after_cull(const db::SharedDb& db, std::int64_t album_id);
// The same on a connection the caller has locked.
db::DbStatus refresh_album_status_after_cull(db::Connection& conn, std::int64_t album_id);

}  // namespace lumvane::cull

// Whether a user may work on named photos of an album: the album must be the
// user's and every path a photo of it. Another user's album is answered
// exactly as a missing one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::library {

// Fails with the no-rows error ("sqlite: Query returned no rows") when the
// album is not the user's or a path is no photo of it; other catalogue
// failures with their own text. Thread-safe.
db::DbStatus require_album_photos(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id,
                                  const std::vector<std::string>& file_paths);

}  // namespace lumvane::library

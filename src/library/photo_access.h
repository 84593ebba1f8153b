// Whether an album, or a photo of one, that a command names belongs to the
// signed-in user. Checked before anything of the album is read or changed, so
// the front-end cannot reach what another user imported.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "db/shared_db.h"

namespace lumvane::library {

inline constexpr const char* kPhotoNotFound = "photo not found";

// Success when album `album_id` exists and is `user_id`'s. A missing album and
// another user's album give the same no-rows error ("sqlite: Query returned no
// rows" as text; is_no_rows() holds), so a caller cannot learn what another
// user holds. The Connection form runs inside a lock or transaction the caller
// already holds. Thread-safe (the SharedDb form).
db::DbStatus require_user_album(db::Connection& conn, std::int64_t user_id, std::int64_t album_id);
db::DbStatus require_user_album(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id);

// Success when `file_path` (byte for byte as the catalogue holds it) is a
// photo of album `album_id` and that album is `user_id`'s. A missing album, a
// foreign album and a path not in the album give the same kPhotoNotFound, so
// a caller cannot learn what another user holds. Errors: kPhotoNotFound, or
// the catalogue error's text. Thread-safe.
Status require_user_album_photo(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id,
                                std::string_view file_path);

// The same, and the photo's id is `photo_id` too: a request that names one
// photo by id and another by path is refused with kPhotoNotFound.
Status require_user_album_photo(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id,
                                std::int64_t photo_id, std::string_view file_path);

// Success when `file_path` (byte for byte as the catalogue holds it) is a
// photo of one of `user_id`'s albums. Errors: kPhotoNotFound, also for
// another user's photo, or the catalogue error's text. Thread-safe.
Status require_user_photo(const db::SharedDb& db, std::int64_t user_id, std::string_view file_path);

}  // namespace lumvane::library

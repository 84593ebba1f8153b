// Whether a photo that a command names belongs to the signed-in user. Checked
// before any of the photo's files is read, so the front-end cannot have the
// program open a path the user never imported.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "db/shared_db.h"

namespace lumvane::library {

inline constexpr const char* kPhotoNotFound = "photo not found";

// Success when `file_path` (byte for byte as the catalogue holds it) is a
// photo of album `album_id` and that album is `user_id`'s. A missing album, a
// foreign album and a path not in the album give the same kPhotoNotFound, so
// a caller cannot learn what another user holds. Errors: kPhotoNotFound, or
// the catalogue error's text. Thread-safe.
Status require_user_album_photo(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id,
                                std::string_view file_path);

}  // namespace lumvane::library

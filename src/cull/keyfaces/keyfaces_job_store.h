// Key-faces jobs as a cull start sees them: a new cull supersedes the
// album's key-faces jobs that have not ended.
#pragma once

#include <cstdint>

#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

inline constexpr const char* kKeyfacesSuperseded = "superseded by new cull";

// Sets the album's 'pending' and 'running' key-faces jobs 'cancelled', with
// kKeyfacesSuperseded as their error where they have none. One statement
// under the lock.
db::DbStatus cancel_superseded_keyfaces_jobs(const db::SharedDb& db, std::int64_t album_id);

}  // namespace lumvane::cull

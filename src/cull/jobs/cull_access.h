// Whose cull job or run this is: only the album's owner may reach it (albums
// themselves: library::require_user_album). Another user's job or run is
// answered exactly as a missing one, so nobody learns what another user holds.
#pragma once

#include <cstdint>

#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

// Success when the cull job exists and its album is the user's; otherwise
// the no-rows error ("sqlite: Query returned no rows"), as
// library::require_user_album answers for an album, or the catalogue's own
// error. An import job's id is missing here. One statement under the lock.
db::DbStatus require_user_cull_job(const db::SharedDb& db, std::int64_t user_id, std::int64_t job_id);
// The same for the album of a cull run.
db::DbStatus require_user_cull_run(const db::SharedDb& db, std::int64_t user_id, std::int64_t cull_run_id);

}  // namespace lumvane::cull

// Whose cull this is: every cull command names an album, a job or a run, and
// only the album's owner may reach it. Another user's album, job or run is
// answered exactly as a missing one, so nobody learns what another user holds.
#pragma once

#include <cstdint>

#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

// Success when the album exists and is the user's; otherwise the no-rows
// error ("sqlite: Query returned no rows"), or the catalogue's own error.
// Each one statement under the lock.
db::DbStatus require_user_album(const db::SharedDb& db, std::int64_t user_id, std::int64_t album_id);
// The same for the album of a cull job (an import job's id is missing here).
db::DbStatus require_user_cull_job(const db::SharedDb& db, std::int64_t user_id, std::int64_t job_id);
// The same for the album of a cull run.
db::DbStatus require_user_cull_run(const db::SharedDb& db, std::int64_t user_id, std::int64_t cull_run_id);

}  // namespace lumvane::cull

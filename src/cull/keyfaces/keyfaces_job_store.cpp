/*
 * Cancels an album's unfinished key-faces jobs in one locked statement; COALESCE keeps any
 * existing error_message and writes kKeyfacesSuperseded only where none was set.
 */
#include "cull/keyfaces/keyfaces_job_store.h"

namespace lumvane::cull {

db::DbStatus cancel_superseded_keyfaces_jobs(const db::SharedDb& db, std::int64_t album_id) {
  return db::execute_locked(
      db,
      "UPDATE album_keyfaces_jobs SET status = 'cancelled', error_message = COALESCE(error_message, ?2), "
      "updated_at = datetime('now') WHERE album_id = ?1 AND status IN ('pending', 'running')",
      {album_id, kKeyfacesSuperseded});
}

}  // namespace lumvane::cull

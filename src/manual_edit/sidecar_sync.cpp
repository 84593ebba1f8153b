/*
 * Runs one delayed sidecar write: it sleeps on the job's clock, then writes only if the session's
 * generation still equals the ticket.
 */
#include "manual_edit/sidecar_sync.h"

#include <utility>

#include "manual_edit/edit_record.h"

namespace lumvane::manual_edit {

void sidecar_sync_worker(const SidecarSyncJob& job, std::stop_token stop) {
  job.clock->sleep_for(kSidecarSyncDelay, std::move(stop));
  if (job.generation->load() != job.ticket) return;
  (void)write_rrdata_sidecar(job.record_path, job.settings);
}

}  // namespace lumvane::manual_edit

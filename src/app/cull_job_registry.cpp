/*
 * Tracks one stop source per cull job, guarded by mu_, so a cancel can signal the running job's
 * token.
 */
#include "app/cull_job_registry.h"

#include "cull/job_store_cull_jobs.h"

namespace lumvane::app {

std::stop_token CullJobRegistry::register_job(std::int64_t job_id) {
  std::stop_source source;
  std::lock_guard lock(mu_);
  // Registering an id again replaces its earlier source; tokens from the earlier source can no
  // longer be stopped through the registry.
  stop_sources_[job_id] = source;
  return source.get_token();
}

bool CullJobRegistry::raise_cancel(std::int64_t job_id) {
  std::lock_guard lock(mu_);
  auto it = stop_sources_.find(job_id);
  if (it == stop_sources_.end()) return false;
  it->second.request_stop();
  return true;
}

db::DbStatus CullJobRegistry::cancel(std::int64_t job_id) {
  if (auto s = cull::request_cull_cancel(db_, job_id); !s) return s;
  // Runs only after the database accepted the cancel request. Its result is ignored, so a job with
  // no registered source still reports ok.
  raise_cancel(job_id);
  return db::DbStatus::ok();
}

}  // namespace lumvane::app

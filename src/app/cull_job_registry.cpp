#include "app/cull_job_registry.h"

#include "cull/job_store_cull_jobs.h"

namespace lumvane::app {

CancelFlag CullJobRegistry::register_job(std::int64_t job_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mu_);
  cancel_flags_[job_id] = flag;
  return flag;
}

bool CullJobRegistry::raise_cancel(std::int64_t job_id) {
  std::lock_guard lock(mu_);
  auto it = cancel_flags_.find(job_id);
  if (it == cancel_flags_.end()) return false;
  it->second->store(true);
  return true;
}

db::DbStatus CullJobRegistry::cancel(std::int64_t job_id) {
  if (auto s = cull::request_cull_cancel(db_, job_id); !s) return s;
  raise_cancel(job_id);
  return db::DbStatus::ok();
}

}  // namespace lumvane::app

#include "cull/run/cull_command_state.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "base/crash_report.h"
#include "base/debug_log.h"
#include "cull/jobs/job_store_cull_jobs.h"

namespace lumvane::cull {

CullCommandState::~CullCommandState() { shutdown(); }

std::stop_token CullCommandState::register_job(std::int64_t job_id) {
  std::stop_source source;
  std::lock_guard lock(mu_);
  // A job registered during shutdown must stop at once like the others.
  if (shutting_down_) source.request_stop();
  stop_sources_[job_id] = source;
  return source.get_token();
}

bool CullCommandState::raise_cancel(std::int64_t job_id) {
  std::lock_guard lock(mu_);
  auto it = stop_sources_.find(job_id);
  if (it == stop_sources_.end()) return false;
  it->second.request_stop();
  return true;
}

db::DbStatus CullCommandState::cancel(std::int64_t job_id) {
  if (auto s = request_cull_cancel(db_, job_id); !s) return s;
  raise_cancel(job_id);
  return db::DbStatus::ok();
}

bool CullCommandState::start_thread(const char* name, std::function<void()> body) {
  std::lock_guard lock(mu_);
  if (shutting_down_) return false;
  // Finished threads are joined here (at once) so the list stays short.
  threads_.remove_if([](const OwnedThread& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread thread([name, body = std::move(body), done] {
      pthread_setname_np(pthread_self(), name);
      try {
        body();
      } catch (const std::exception& e) {
        base::push_debug_log(std::string("[cull] ") + name + " thread failed: " + e.what());
        base::report_message("cull", std::string(name) + " thread failed: " + e.what());
      } catch (...) {
        base::push_debug_log(std::string("[cull] ") + name + " thread failed");
        base::report_message("cull", std::string(name) + " thread failed");
      }
      done->store(true);
    });
    threads_.push_back(OwnedThread{done, std::move(thread)});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CullCommandState::shutdown() {
  std::list<OwnedThread> threads;
  {
    std::lock_guard lock(mu_);
    shutting_down_ = true;
    for (auto& [job_id, source] : stop_sources_) source.request_stop();
    threads.swap(threads_);
  }
  // Joined outside the lock: a run still finishing may ask for a thread (and
  // be refused) or raise a flag.
  for (OwnedThread& t : threads) {
    if (t.thread.joinable()) t.thread.join();
  }
}

}  // namespace lumvane::cull

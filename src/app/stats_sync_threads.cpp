/*
 * Runs each usage-statistics sync on its own jthread and keeps the handles in a list guarded by
 * mu_, so that the destructor can stop and join them all. Finished threads are pruned only on the
 * next call to start, using a shared done flag that each thread sets as its last step.
 */
#include "app/stats_sync_threads.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>

#include "base/crash_report.h"
#include "base/debug_log.h"

namespace lumvane::app {

// Swapping the list out under the lock means the jthreads are destroyed, and so joined, after mu_
// is released.
StatsSyncThreads::~StatsSyncThreads() {
  std::list<Entry> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  // jthread's destructor requests stop and joins.
}

bool StatsSyncThreads::start(std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mu_);
  threads_.remove_if([](const Entry& e) { return e.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread thread([body = std::move(body), done](std::stop_token stop) {
      pthread_setname_np(pthread_self(), "stats-sync");
      // Nothing may leave a thread body: an escaping exception ends the program.
      try {
        body(stop);
      } catch (const std::exception& e) {
        base::push_debug_log(std::string("[stats] sync failed: ") + e.what());
        base::report_message("stats", std::string("stats sync failed: ") + e.what());
      } catch (...) {
        base::push_debug_log("[stats] sync failed: unknown error");
        base::report_message("stats", "stats sync failed: unknown error");
      }
      done->store(true);
    });
    threads_.push_back(Entry{done, std::move(thread)});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace lumvane::app

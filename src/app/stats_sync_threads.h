// The threads that send usage counters, owned by the application state.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace lumvane::app {

// Owns the short-lived "stats-sync" threads so that none outlives the state
// it reads: the destructor asks them to stop and joins them.
class StatsSyncThreads {
 public:
  StatsSyncThreads() = default;
  ~StatsSyncThreads();
  StatsSyncThreads(const StatsSyncThreads&) = delete;
  StatsSyncThreads& operator=(const StatsSyncThreads&) = delete;

  // Starts body on a thread named "stats-sync"; false when it cannot start.
  bool start(std::function<void(std::stop_token)> body);

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex mu_;
  // Guarded by mu_.
  std::list<Entry> threads_;
};

}  // namespace lumvane::app

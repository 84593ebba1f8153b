// What the cull commands share for the program's lifetime: the catalogue,
// the application data folder, each cull job's stop flag by job id, and the
// threads of the runs (cull jobs and their key-faces jobs), which it owns and
// joins at shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

class CullCommandState {
 public:
  struct Init {
    std::filesystem::path app_data_dir;
    db::SharedDb db;
  };
  explicit CullCommandState(Init init) : app_data_dir_(std::move(init.app_data_dir)), db_(std::move(init.db)) {}
  // shutdown().
  ~CullCommandState();
  CullCommandState(const CullCommandState&) = delete;
  CullCommandState& operator=(const CullCommandState&) = delete;

  const std::filesystem::path& app_data_dir() const { return app_data_dir_; }
  const db::SharedDb& db() const { return db_; }

  // A fresh stop flag for the job, replacing an entry of the same id; entries
  // stay until the program ends. Thread-safe.
  std::stop_token register_job(std::int64_t job_id);
  // Raises the job's stop flag when the table holds it; returns whether it
  // did. Thread-safe.
  bool raise_cancel(std::int64_t job_id);
  // Records the cancel request in the job store (active jobs only), then
  // raises the job's flag. A store failure is returned and no flag is touched.
  db::DbStatus cancel(std::int64_t job_id);

  // Runs `body` on a new thread named `name` (15 characters at most) that
  // this state owns. False, with nothing started, once shutdown has begun or
  // when the system cannot start a thread. An exception escaping `body` is
  // logged and ends only that thread. Thread-safe, also from an owned thread.
  bool start_thread(const char* name, std::function<void()> body);

  // Raises every job's stop flag, refuses new threads, and joins every owned
  // thread. Idempotent. Must not be called from an owned thread.
  void shutdown();

 private:
  struct OwnedThread {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  const std::filesystem::path app_data_dir_;
  const db::SharedDb db_;

  std::mutex mu_;
  // Guarded by mu_.
  std::map<std::int64_t, std::stop_source> stop_sources_;
  std::list<OwnedThread> threads_;
  bool shutting_down_ = false;
};

}  // namespace lumvane::cull

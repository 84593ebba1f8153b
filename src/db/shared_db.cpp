/*
 * Builds the reference-counted connection holder and lets a batching job step aside, polling every
 * 200 microseconds until no thread waits for the lock or the limit passes.
 */
#include "db/shared_db.h"

#include <thread>

namespace lumvane::db {

SharedDb::SharedDb(Connection conn) : shared_(std::make_shared<Shared>(std::move(conn))) {}

void let_waiting_users_go_first(const SharedDb& db, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (db.shared_->waiting.load(std::memory_order_relaxed) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace lumvane::db

// SharedDb: the one catalogue connection that commands and workers share, and
// with_conn, the lock-and-call function every store operation runs through.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <type_traits>

#include "base/poison_lock.h"
#include "db/db_error.h"
#include "db/sqlite.h"

namespace lumvane::db {

// A reference-counted handle to one connection behind one lock. Copies share
// the connection and the lock; the connection closes with the last copy.
// The lock is plain (not re-entrant, no timeout): a store operation that holds
// the connection passes it on to the functions it calls and never calls
// with_conn again.
class SharedDb {
 public:
  explicit SharedDb(Connection conn);

 private:
  template <class Op>
  friend std::invoke_result_t<Op&, Connection&> with_conn(const SharedDb& db, Op&& op);
  friend void let_waiting_users_go_first(const SharedDb& db, std::chrono::milliseconds limit);

  struct Shared {
    explicit Shared(Connection c) : conn(std::move(c)) {}
    base::PoisonMutex mu;
    std::atomic<int> waiting{0};  // threads in with_conn that have not got the lock yet
    // Guarded by mu.
    Connection conn;
  };
  std::shared_ptr<Shared> shared_;
};

// Locks the connection for one store operation, runs op(conn) and returns its
// result unchanged (DbStatus or DbResult<T>). When the lock is poisoned, op is
// not run and the result is Message "database lock poisoned". When op throws,
// the lock is released, poisoned for the rest of the run, and the exception
// goes on. Thread-safe; callers wait for the lock without limit.
template <class Op>
std::invoke_result_t<Op&, Connection&> with_conn(const SharedDb& db, Op&& op) {
  db.shared_->waiting.fetch_add(1, std::memory_order_relaxed);
  base::PoisonGuard guard(db.shared_->mu);
  db.shared_->waiting.fetch_sub(1, std::memory_order_relaxed);
  if (guard.poisoned()) return DbError::message(kDatabaseLockPoisoned);
  return op(db.shared_->conn);
}

// For a long job that takes the connection again and again (writing in
// batches): returns once every thread that was waiting for the connection
// has had it, or after `limit`. The lock is not fair, so without this the
// job could take it back before a waiting command ever runs.
// REQUIRES: the caller does not hold the connection.
void let_waiting_users_go_first(const SharedDb& db, std::chrono::milliseconds limit);

// One statement under the lock; the number of changed rows is not looked at.
inline DbStatus execute_locked(const SharedDb& db, std::string_view sql, SqlParams params) {
  return with_conn(db, [&](Connection& conn) -> DbStatus {
    if (auto r = conn.execute(sql, params); !r) return r.error();
    return DbStatus::ok();
  });
}

}  // namespace lumvane::db

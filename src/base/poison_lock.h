// A mutex that remembers when a holder failed: an exception that escapes while
// the lock is held marks it poisoned for the rest of the run.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace lumvane::base {

// Plain, non-re-entrant, no timeout. Lock it through PoisonGuard only.
class PoisonMutex {
 public:
  PoisonMutex() = default;
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Thread-safe; once true it stays true.
  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  friend class PoisonGuard;
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
};

// Holds the lock for its scope, like std::lock_guard. If the scope is left by
// an exception, the mutex is marked poisoned before it is released; the
// exception goes on unwinding.
class PoisonGuard {
 public:
  explicit PoisonGuard(PoisonMutex& m) : m_(m), exceptions_on_entry_(std::uncaught_exceptions()) {
    m_.mu_.lock();
  }
  ~PoisonGuard() {
    // More exceptions in flight than on entry: one is passing through us.
    if (std::uncaught_exceptions() > exceptions_on_entry_) {
      m_.poisoned_.store(true, std::memory_order_release);
    }
    m_.mu_.unlock();
  }
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;

  // True when an earlier holder failed: the guarded state must not be used.
  bool poisoned() const { return m_.is_poisoned(); }

 private:
  PoisonMutex& m_;
  int exceptions_on_entry_;
};

// A value reached only through its PoisonMutex: hold a PoisonGuard on `mu`,
// check poisoned(), then touch `value`.
template <class T>
struct PoisonProtected {
  PoisonMutex mu;
  T value{};  // Guarded by mu.
};

}  // namespace lumvane::base

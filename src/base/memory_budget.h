// A process-wide cap on the memory that decoding outside files may hold at
// once. A header of a few bytes can promise gigabytes of pixels, and several
// workers decode at a time: each decode reserves what it is about to allocate
// and waits while others hold the memory, so workers cannot multiply the cap.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/result.h"

namespace lumvane::base {

// The decode budget of the program: room for a full-size decode of the
// largest cameras' photos, while a folder of hostile files stays well under
// a gigabyte however many workers read it.
inline constexpr std::uint64_t kDecodeMemoryBudgetBytes = std::uint64_t{768} << 20;

class MemoryScope;

// Thread-safe.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t capacity_bytes) : capacity_(capacity_bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::uint64_t capacity_bytes() const { return capacity_; }
  std::uint64_t in_use_bytes() const;
  // The most held at once since construction or the last reset_peak.
  std::uint64_t peak_bytes() const;
  void reset_peak();
  // Scopes that hold memory and wait for more.
  int waiting_holders() const;

 private:
  friend class MemoryScope;
  Status reserve(MemoryScope& root, std::uint64_t bytes);
  void release(MemoryScope& root);

  const std::uint64_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable released_;
  // Guarded by mu_.
  std::uint64_t in_use_ = 0;
  std::uint64_t peak_ = 0;
  int holders_ = 0;          // scopes that hold memory
  int waiting_holders_ = 0;  // of those, the ones waiting for more
};

// The program's one decode budget (kDecodeMemoryBudgetBytes).
MemoryBudget& decode_memory_budget();

// "decoding needs N MiB, more than the M MiB decode memory limit".
std::string memory_budget_exceeded_text(std::uint64_t needed_bytes, std::uint64_t capacity_bytes);

// One decode's hold on a budget, for the calling thread. Everything reserved
// through it, or through scopes opened inside it on the same thread, is
// released when the outermost one ends: a flow opens a scope around reading,
// decoding and shrinking one photo, and each decoder opens its own, which
// joins the flow's. Not movable; use on one thread.
class MemoryScope {
 public:
  explicit MemoryScope(MemoryBudget& budget = decode_memory_budget());
  ~MemoryScope();
  MemoryScope(const MemoryScope&) = delete;
  MemoryScope& operator=(const MemoryScope&) = delete;

  // Adds `bytes` to the outermost scope, waiting while other scopes hold the
  // memory. Fails at once with memory_budget_exceeded_text when the scope's
  // total would pass the capacity, and with a "decode memory busy" text when
  // waiting could never end (every scope that holds memory is waiting too);
  // the scope then holds what it held before.
  Status reserve(std::uint64_t bytes);
  // What the outermost scope holds.
  std::uint64_t reserved_bytes() const { return root_->reserved_; }

 private:
  friend class MemoryBudget;
  MemoryBudget& budget_;
  MemoryScope* root_;
  MemoryScope* previous_;
  std::uint64_t reserved_ = 0;  // the root's only
};

}  // namespace lumvane::base

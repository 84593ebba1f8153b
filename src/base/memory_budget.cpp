// Waiting is safe as long as some holder can still finish and release. A
// holder that would wait while every other holder waits too fails instead:
// that breaks the cycle, and its flow releases what it held.
#include "base/memory_budget.h"

#include <algorithm>

#include "base/no_destructor.h"

namespace lumvane::base {

namespace {

thread_local MemoryScope* t_innermost = nullptr;

// Counts any part of a MiB as a whole one: 1048576 bytes gives 1, 1048577 gives 2.
std::uint64_t mib_rounded_up(std::uint64_t bytes) { return bytes / (1u << 20) + (bytes % (1u << 20) != 0); }

}  // namespace

std::string memory_budget_exceeded_text(std::uint64_t needed_bytes, std::uint64_t capacity_bytes) {
  return "decoding needs " + std::to_string(mib_rounded_up(needed_bytes)) + " MiB, more than the " +
         std::to_string(mib_rounded_up(capacity_bytes)) + " MiB decode memory limit";
}

std::uint64_t MemoryBudget::in_use_bytes() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

std::uint64_t MemoryBudget::peak_bytes() const {
  std::lock_guard lock(mu_);
  return peak_;
}

void MemoryBudget::reset_peak() {
  std::lock_guard lock(mu_);
  peak_ = in_use_;
}

int MemoryBudget::waiting_holders() const {
  std::lock_guard lock(mu_);
  return waiting_holders_;
}

Status MemoryBudget::reserve(MemoryScope& root, std::uint64_t bytes) {
  if (bytes == 0) return Status::ok();
  std::unique_lock lock(mu_);
  // Fails at once when this root's total could never fit, even in an empty budget; min stops the
  // subtraction from wrapping. With a capacity of 768 MiB and 700 MiB held, asking for 100 MiB
  // fails with "decoding needs 800 MiB".
  if (bytes > capacity_ - std::min(root.reserved_, capacity_)) {
    return Error{memory_budget_exceeded_text(root.reserved_ + bytes, capacity_)};
  }
  // A root holding nothing is not yet counted in holders_, so it may always wait: whoever holds
  // memory is still running.
  const bool holder = root.reserved_ > 0;
  while (bytes > capacity_ - in_use_) {
    if (holder) {
      // If all the other holders already wait, waiting here would leave no one to release. For
      // example, with holders_ 2 and waiting_holders_ 1, the call fails.
      if (waiting_holders_ + 1 >= holders_) {
        return Error{"decode memory busy: " + std::to_string(mib_rounded_up(bytes)) +
                     " MiB more are needed while other decodes hold the rest of the " +
                     std::to_string(mib_rounded_up(capacity_)) + " MiB limit"};
      }
      ++waiting_holders_;
      released_.wait(lock);
      --waiting_holders_;
    } else {
      released_.wait(lock);
    }
  }
  in_use_ += bytes;
  peak_ = std::max(peak_, in_use_);
  // Only a root's first reservation counts it as a holder; release undoes this once.
  if (!holder) ++holders_;
  root.reserved_ += bytes;
  return Status::ok();
}

void MemoryBudget::release(MemoryScope& root) {
  if (root.reserved_ == 0) return;
  {
    std::lock_guard lock(mu_);
    in_use_ -= root.reserved_;
    --holders_;
    root.reserved_ = 0;
  }
  // All waiters wake, since each needs a different amount.
  released_.notify_all();
}

MemoryBudget& decode_memory_budget() {
  static NoDestructor<MemoryBudget> budget(kDecodeMemoryBudgetBytes);
  return *budget;
}

MemoryScope::MemoryScope(MemoryBudget& budget) : budget_(budget), previous_(t_innermost) {
  // Joins the enclosing scope's root only when that root uses the same budget.
  root_ = previous_ && &previous_->root_->budget_ == &budget ? previous_->root_ : this;
  t_innermost = this;
}

MemoryScope::~MemoryScope() {
  t_innermost = previous_;
  if (root_ == this) budget_.release(*this);
}

// Reserving through a nested scope charges its root.
Status MemoryScope::reserve(std::uint64_t bytes) { return budget_.reserve(*root_, bytes); }

}  // namespace lumvane::base

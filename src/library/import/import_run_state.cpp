/*
 * Shared helpers for one import's threads: the phase text behind its own lock, quality-stage
 * sizing, the processed figure reported at the end, and steady-clock timing.
 */
#include "library/import/import_run_state.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace lumvane::library {

void ImportCounters::set_phase(std::string phase) {
  std::lock_guard lock(mu_);
  phase_ = std::move(phase);
}

std::string ImportCounters::phase() const {
  std::lock_guard lock(mu_);
  return phase_;
}

int quality_worker_count_for(std::optional<unsigned> parallelism) {
  if (!parallelism) return 4;
  // The 1024 cap keeps the cast to int non-negative; 12 threads give 10, clamped to 8, while 1
  // thread gives 0, raised to 4.
  const int p = static_cast<int>(std::min<unsigned>(*parallelism, 1024));
  return std::clamp(std::max(p - 2, 0), 4, 8);
}

int quality_worker_count() {
  const unsigned p = std::thread::hardware_concurrency();
  return quality_worker_count_for(p == 0 ? std::nullopt : std::optional<unsigned>(p));
}

std::int64_t final_processed(std::int64_t discovered, std::int64_t processed, std::int64_t valid,
                             std::int64_t invalid) {
  // For example, D=10, P=7 and V+I=9 report min(10, 9) = 9.
  return std::min(std::max(discovered, processed), std::max(processed, valid + invalid));
}

std::int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint64_t average_ms(std::uint64_t total_ms, std::uint64_t count) { return count == 0 ? 0 : total_ms / count; }

}  // namespace lumvane::library

// The loupe render queues: first in, first out, keyed by (album id, file
// path) so a photo waiting or being rendered is not queued twice, bounded
// with the oldest job dropped when full. The fit queue holds 2000 jobs; the
// one-to-one queue a few, since each of its renders is large. Thread-safe;
// the lock is held only to add, take, finish or drop jobs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace lumvane::thumbnails {

inline constexpr std::size_t kMaxFitJobs = 2000;

struct LoupeJob {
  std::string file_path;
  std::int64_t album_id = 0;
  bool operator==(const LoupeJob&) const = default;
};

class LoupeQueue {
 public:
  explicit LoupeQueue(std::size_t capacity) : capacity_(capacity) {}
  LoupeQueue(const LoupeQueue&) = delete;
  LoupeQueue& operator=(const LoupeQueue&) = delete;

  // Adds the job at the back unless its key is queued; past the capacity the
  // oldest job is dropped. An empty path does nothing. Wakes every idle worker.
  void push(const LoupeJob& job);
  // Waits for the oldest job; none once `stop` is requested. The key stays
  // queued until finish().
  std::optional<LoupeJob> take(const std::stop_token& stop);
  // Wakes every waiting take() so that it can see its stop request.
  void wake_all();
  void finish(const LoupeJob& job);
  // Removes the album's waiting jobs.
  void drop_album(std::int64_t album_id);
  std::vector<LoupeJob> waiting_jobs() const;

 private:
  using Key = std::pair<std::int64_t, std::string>;
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  // Guarded by mu_.
  std::deque<LoupeJob> jobs_;
  std::set<Key> queued_;
};

// Adds a fit job (the loupe command and the import's metadata workers).
void enqueue_loupe_request(LoupeQueue& fit_queue, std::int64_t album_id, const std::string& file_path);

}  // namespace lumvane::thumbnails

// The two thumbnail work queues (fast and high-quality) and the process-wide
// count of pending fast work that the other preview workers defer to.
//
// Contract for producers (the grid command, the import scanner, the fast
// step): a job is keyed by (album id, file path); a key that is queued or
// being processed is never queued again, so the same file in two albums gets
// both previews. Each queue holds at most 500 jobs. All functions are
// thread-safe; each queue has its own lock, held only to add, take, finish or
// drop jobs, and no two queue locks are ever held together.
#pragma once

#include <chrono>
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

inline constexpr std::size_t kMaxThumbnailQueueJobs = 500;

struct ThumbnailJob {
  std::string file_path;  // the photo's source path as the catalogue holds it
  std::int64_t album_id = 0;
  bool operator==(const ThumbnailJob&) const = default;
};

// Fast jobs added and not yet finished, over every fast queue of the process.
// Changed only under a fast queue's lock, before a worker can take the job,
// so it never falls behind the work that is really pending.
std::uint64_t pending_fast_thumbnails();

enum class PendingCount { kCounted, kNotCounted };

class ThumbnailQueue {
 public:
  // The fast queue counts its work in pending_fast_thumbnails; the HQ queue does not.
  explicit ThumbnailQueue(PendingCount counting);
  // Gives back the pending count of jobs still held.
  ~ThumbnailQueue();
  ThumbnailQueue(const ThumbnailQueue&) = delete;
  ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

  // Puts the batch at the head in the order given (a path named twice keeps
  // its later place); keys already queued keep their place; past 500 jobs
  // the ones that waited longest are dropped. Wakes every idle worker.
  void push_batch_front(std::int64_t album_id, const std::vector<std::string>& paths);
  // Adds one job at the back unless its key is queued; a full queue keeps
  // what it has and drops the new job. Wakes one idle worker.
  void push_back(const ThumbnailJob& job);

  // Waits for the next job (front first); none once `stop` is requested. The
  // job's key stays queued until finish().
  std::optional<ThumbnailJob> take(const std::stop_token& stop);
  // The same, waiting at most `wait`; none when nothing came.
  std::optional<ThumbnailJob> take_within(const std::stop_token& stop, std::chrono::milliseconds wait);
  // Wakes every waiting take() so that it can see its stop request.
  void wake_all();
  void finish(const ThumbnailJob& job);

  // Removes the album's waiting jobs (a deleted album's); jobs being
  // processed finish normally.
  void drop_album(std::int64_t album_id);

  // The waiting jobs, front first.
  std::vector<ThumbnailJob> waiting_jobs() const;

 private:
  using Key = std::pair<std::int64_t, std::string>;
  // REQUIRES: mu_ held.
  void add_pending(std::int64_t delta);

  const bool counts_pending_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  // Guarded by mu_.
  std::deque<ThumbnailJob> jobs_;
  std::set<Key> queued_;  // waiting or being processed
};

// The body of update_thumbnail_queue and the import scanner's hand-off: an
// empty batch does nothing.
void enqueue_thumbnail_batch(ThumbnailQueue& fast_queue, std::int64_t album_id,
                             const std::vector<std::string>& paths);
// One job at the back of the HQ queue (the fast step's hand-over).
void enqueue_thumbnail_jobs(ThumbnailQueue& hq_queue, const ThumbnailJob& job);

}  // namespace lumvane::thumbnails

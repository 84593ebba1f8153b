/*
 * Implements each thumbnail queue as a deque of waiting jobs plus a set of keys that are waiting
 * or being processed, both under one mutex. For queues built as kCounted, the process-wide fast
 * pending count moves in step with the size of that set. A job moves through push, then take (it
 * leaves the deque but its key stays), then finish (key and count released). drop_album releases
 * keys of jobs never taken, and the destructor gives back every key still held.
 */
#include "thumbnails/thumbnail_queue.h"

#include <algorithm>
#include <atomic>

namespace lumvane::thumbnails {
namespace {

std::atomic<std::uint64_t> g_pending_fast{0};

}  // namespace

std::uint64_t pending_fast_thumbnails() { return g_pending_fast.load(std::memory_order_relaxed); }

ThumbnailQueue::ThumbnailQueue(PendingCount counting) : counts_pending_(counting == PendingCount::kCounted) {}

ThumbnailQueue::~ThumbnailQueue() {
  std::lock_guard lock(mu_);
  // Subtracts every key still held, taken or not, so the destroyed queue leaves nothing in the
  // global count.
  add_pending(-static_cast<std::int64_t>(queued_.size()));
}

void ThumbnailQueue::add_pending(std::int64_t delta) {
  // An HQ queue returns here, so its jobs never reach the global count.
  if (!counts_pending_ || delta == 0) return;
  if (delta > 0) {
    g_pending_fast.fetch_add(static_cast<std::uint64_t>(delta), std::memory_order_relaxed);
  } else {
    g_pending_fast.fetch_sub(static_cast<std::uint64_t>(-delta), std::memory_order_relaxed);
  }
}

void ThumbnailQueue::push_batch_front(std::int64_t album_id, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  {
    std::lock_guard lock(mu_);
    // The pending count changes by the net growth of queued_; for example, 3 new keys and 2
    // trimmed jobs give +1.
    const std::size_t before = queued_.size();
    // Backwards, each at the front: the batch ends up at the head in its own order.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
      // A key already waiting or in progress is skipped, so a re-requested file is not moved to
      // the head.
      if (!queued_.emplace(album_id, *it).second) continue;
      jobs_.push_front(ThumbnailJob{*it, album_id});
    }
    // Trimming from the back drops the jobs that waited longest. When the batch alone exceeds 500,
    // this includes the batch's own later paths.
    while (jobs_.size() > kMaxThumbnailQueueJobs) {
      queued_.erase(Key{jobs_.back().album_id, jobs_.back().file_path});
      jobs_.pop_back();
    }
    // Counted before unlocking: a worker can only take (and finish) a job
    // that is already in the count.
    add_pending(static_cast<std::int64_t>(queued_.size()) - static_cast<std::int64_t>(before));
  }
  wake_.notify_all();
}

void ThumbnailQueue::push_back(const ThumbnailJob& job) {
  {
    std::lock_guard lock(mu_);
    // A full queue returns before touching queued_, so the key can be pushed again later.
    if (jobs_.size() >= kMaxThumbnailQueueJobs) return;
    if (!queued_.emplace(job.album_id, job.file_path).second) return;
    jobs_.push_back(job);
    add_pending(1);
  }
  wake_.notify_one();
}

std::optional<ThumbnailJob> ThumbnailQueue::take(const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  wake_.wait(lock, [&] { return stop.stop_requested() || !jobs_.empty(); });
  // A stop request wins over waiting jobs, which stay queued and keep their keys.
  if (stop.stop_requested()) return std::nullopt;
  ThumbnailJob job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

std::optional<ThumbnailJob> ThumbnailQueue::take_within(const std::stop_token& stop,
                                                        std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  wake_.wait_for(lock, wait, [&] { return stop.stop_requested() || !jobs_.empty(); });
  // Returns nothing when the wait times out with the deque still empty.
  if (stop.stop_requested() || jobs_.empty()) return std::nullopt;
  ThumbnailJob job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void ThumbnailQueue::wake_all() {
  std::lock_guard lock(mu_);
  // Notifying under the lock means a waiter either sees the stop in its predicate or is already
  // asleep and gets woken.
  wake_.notify_all();
}

void ThumbnailQueue::finish(const ThumbnailJob& job) {
  std::lock_guard lock(mu_);
  // Only a key still held lowers the count, so a second finish of one job, or a finish for a job
  // never added, changes nothing.
  if (queued_.erase(Key{job.album_id, job.file_path}) > 0) add_pending(-1);
}

void ThumbnailQueue::drop_album(std::int64_t album_id) {
  std::lock_guard lock(mu_);
  const std::size_t before = queued_.size();
  // Only waiting jobs are in the deque, so keys of jobs being processed stay in queued_ until
  // their finish().
  std::erase_if(jobs_, [&](const ThumbnailJob& job) {
    if (job.album_id != album_id) return false;
    queued_.erase(Key{job.album_id, job.file_path});
    return true;
  });
  add_pending(static_cast<std::int64_t>(queued_.size()) - static_cast<std::int64_t>(before));
}

std::vector<ThumbnailJob> ThumbnailQueue::waiting_jobs() const {
  std::lock_guard lock(mu_);
  // A copy taken under the lock; later queue changes do not affect it.
  return {jobs_.begin(), jobs_.end()};
}

void enqueue_thumbnail_batch(ThumbnailQueue& fast_queue, std::int64_t album_id,
                             const std::vector<std::string>& paths) {
  fast_queue.push_batch_front(album_id, paths);
}

void enqueue_thumbnail_jobs(ThumbnailQueue& hq_queue, const ThumbnailJob& job) { hq_queue.push_back(job); }

}  // namespace lumvane::thumbnails

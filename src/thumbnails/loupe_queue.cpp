/*
 * Keeps a bounded FIFO of loupe jobs, de-duplicated by (album, path). queued_ holds the key of
 * every job that is either waiting or taken but not yet finished. Workers must call finish after
 * take, or that file can never be queued again.
 */
#include "thumbnails/loupe_queue.h"

#include <algorithm>

namespace lumvane::thumbnails {

void LoupeQueue::push(const LoupeJob& job) {
  if (job.file_path.empty()) return;
  {
    std::lock_guard lock(mu_);
    // A job whose key is waiting or unfinished is ignored.
    if (!queued_.emplace(job.album_id, job.file_path).second) return;
    jobs_.push_back(job);
    // Evicts the oldest jobs first, erasing their keys so they can be pushed again.
    while (jobs_.size() > capacity_) {
      queued_.erase(Key{jobs_.front().album_id, jobs_.front().file_path});
      jobs_.pop_front();
    }
  }
  wake_.notify_all();
}

std::optional<LoupeJob> LoupeQueue::take(const std::stop_token& stop) {
  std::unique_lock lock(mu_);
  wake_.wait(lock, [&] { return stop.stop_requested() || !jobs_.empty(); });
  // A stop request wins even while jobs are waiting.
  if (stop.stop_requested()) return std::nullopt;
  LoupeJob job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

// take's wait has no stop callback, so a stop reaches blocked workers only through this notify.
void LoupeQueue::wake_all() {
  std::lock_guard lock(mu_);
  wake_.notify_all();
}

void LoupeQueue::finish(const LoupeJob& job) {
  std::lock_guard lock(mu_);
  queued_.erase(Key{job.album_id, job.file_path});
}

void LoupeQueue::drop_album(std::int64_t album_id) {
  std::lock_guard lock(mu_);
  std::erase_if(jobs_, [&](const LoupeJob& job) {
    if (job.album_id != album_id) return false;
    queued_.erase(Key{job.album_id, job.file_path});
    return true;
  });
}

std::vector<LoupeJob> LoupeQueue::waiting_jobs() const {
  std::lock_guard lock(mu_);
  return {jobs_.begin(), jobs_.end()};
}

void enqueue_loupe_request(LoupeQueue& fit_queue, std::int64_t album_id, const std::string& file_path) {
  fit_queue.push(LoupeJob{file_path, album_id});
}

}  // namespace lumvane::thumbnails

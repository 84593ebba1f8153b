/*
 * Tests ThumbnailQueue. push_batch_front puts a batch at the head in order and skips any path
 * already waiting or being worked on for the same album. take hands out the head, and finish
 * releases a taken job. A kCounted queue raises the process-wide pending_fast_thumbnails count for
 * each job it adds and lowers it when a job is finished or dropped; a kNotCounted queue leaves it
 * alone. Because the count is global, every test records base first and checks only differences.
 */
#include "thumbnails/thumbnail_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/debug_log.h"
#include "thumbnails/thumbnail_announce.h"

namespace lumvane::thumbnails {
namespace {

// File paths of the waiting jobs, front to back, without their album ids.
std::vector<std::string> paths_of(const ThumbnailQueue& q) {
  std::vector<std::string> out;
  for (const auto& job : q.waiting_jobs()) out.push_back(job.file_path);
  return out;
}

TEST(ThumbnailQueue, BatchGoesToTheHeadInOrderAndCountsAsPending) {
  const std::uint64_t base = pending_fast_thumbnails();
  ThumbnailQueue q(PendingCount::kCounted);
  // Three new paths raise the count by 3 and keep their given order at the head.
  q.push_batch_front(1, {"a", "b", "c"});
  EXPECT_EQ(paths_of(q), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(pending_fast_thumbnails(), base + 3);

  // a keeps its place; only d is new.
  q.push_batch_front(1, {"d", "a"});
  EXPECT_EQ(paths_of(q), (std::vector<std::string>{"d", "a", "b", "c"}));
  EXPECT_EQ(pending_fast_thumbnails(), base + 4);
  // take returns the head without lowering the count; only finish does, as the next test shows.
  EXPECT_EQ(q.take(std::stop_token{})->file_path, "d");

  // An empty batch adds nothing and counts nothing.
  q.push_batch_front(1, {});
  EXPECT_EQ(pending_fast_thumbnails(), base + 4);
}

// Only the first 500 paths of a batch are queued and counted; p500 to p599 are lost.
TEST(ThumbnailQueue, KeepsTheFirst500OfABatchOf600) {
  const std::uint64_t base = pending_fast_thumbnails();
  ThumbnailQueue q(PendingCount::kCounted);
  std::vector<std::string> batch;
  for (int i = 0; i < 600; ++i) batch.push_back("p" + std::to_string(i));
  q.push_batch_front(7, batch);
  auto kept = paths_of(q);
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept.front(), "p0");
  EXPECT_EQ(kept.back(), "p499");
  EXPECT_EQ(pending_fast_thumbnails(), base + 500);
}

// While "a" is taken, pushing it again neither queues nor counts it. After finish the count is
// back at base and "a" can be queued once more.
TEST(ThumbnailQueue, APathBeingProcessedIsNotQueuedAgainUntilItIsFinished) {
  const std::uint64_t base = pending_fast_thumbnails();
  ThumbnailQueue q(PendingCount::kCounted);
  q.push_batch_front(1, {"a"});
  auto job = q.take(std::stop_token{});
  q.push_batch_front(1, {"a"});
  EXPECT_TRUE(paths_of(q).empty());
  EXPECT_EQ(pending_fast_thumbnails(), base + 1);
  q.finish(*job);
  EXPECT_EQ(pending_fast_thumbnails(), base);
  q.push_batch_front(1, {"a"});
  EXPECT_EQ(paths_of(q), std::vector<std::string>{"a"});
}

// Duplicates are judged by path and album together. Album 2's batch goes in front of album 1's,
// and push_back of the already waiting (path, 2) job adds nothing.
TEST(ThumbnailQueue, TheSameFileInTwoAlbumsIsQueuedForBoth) {
  ThumbnailQueue q(PendingCount::kNotCounted);
  q.push_batch_front(1, {"/photos/a.jpg"});
  q.push_batch_front(2, {"/photos/a.jpg"});
  q.push_back(ThumbnailJob{"/photos/a.jpg", 2});
  EXPECT_EQ(q.waiting_jobs(), (std::vector<ThumbnailJob>{{"/photos/a.jpg", 2}, {"/photos/a.jpg", 1}}));
}

// The 501st push_back is dropped, so p499 stays last, and a kNotCounted queue never moves the
// count.
TEST(ThumbnailQueue, HqQueueDropsWhatDoesNotFitAndCountsNothing) {
  const std::uint64_t base = pending_fast_thumbnails();
  ThumbnailQueue q(PendingCount::kNotCounted);
  for (int i = 0; i < 501; ++i) q.push_back(ThumbnailJob{"p" + std::to_string(i), 1});
  auto kept = paths_of(q);
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept.back(), "p499");
  EXPECT_EQ(pending_fast_thumbnails(), base);
}

// drop_album(1) removes a and b and lowers the count by their 2.
TEST(ThumbnailQueue, DroppingAnAlbumRemovesItsWaitingJobsAndTheirPendingCount) {
  const std::uint64_t base = pending_fast_thumbnails();
  ThumbnailQueue q(PendingCount::kCounted);
  q.push_batch_front(1, {"a", "b"});
  q.push_batch_front(2, {"c"});
  q.drop_album(1);
  EXPECT_EQ(paths_of(q), std::vector<std::string>{"c"});
  EXPECT_EQ(pending_fast_thumbnails(), base + 1);
}

// Workers take and finish jobs as fast as producers add them. A count raised
// after the lock is released can be lowered first (and clamped at zero), and
// then stays too high for good, stalling every worker that defers to it.
TEST(ThumbnailQueue, PendingCountReturnsToItsStartUnderConcurrentAddsAndFinishes) {
  const std::uint64_t base = pending_fast_thumbnails();
  {
    ThumbnailQueue q(PendingCount::kCounted);
    std::stop_source stop;
    std::atomic<int> finished{0};
    std::vector<std::jthread> workers;
    for (int w = 0; w < 4; ++w) {
      // Four workers take until stop is requested. While a worker holds a job, the count must be
      // above base.
      workers.emplace_back([&] {
        while (auto job = q.take(stop.get_token())) {
          EXPECT_GT(pending_fast_thumbnails(), base);
          q.finish(*job);
          finished.fetch_add(1);
        }
      });
    }
    constexpr int kPerProducer = 3000;
    {
      std::vector<std::jthread> producers;
      for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&q, p] {
          for (int i = 0; i < kPerProducer; ++i) q.push_batch_front(p, {"f" + std::to_string(i)});
        });
      }
    }
    // Waits up to 20 seconds for the workers to empty the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!q.waiting_jobs().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // request_stop alone may not wake workers blocked in take; wake_all lets them see it and
    // return nothing. clear() then joins them.
    stop.request_stop();
    q.wake_all();
    workers.clear();
    EXPECT_GT(finished.load(), 0);
    EXPECT_EQ(pending_fast_thumbnails(), base);
  }
  // Destroying the queue must not change the count either.
  EXPECT_EQ(pending_fast_thumbnails(), base);
}

// A local ThumbnailMetrics with via_exif set to 3 gets 120 fast announcements of 4 ms each, so
// lines are logged at 50 and 100 only, with avg_ms 4. pending is read from the global count, so
// the expected line is built at check time.
TEST(ThumbnailMetrics, LogsItsLineAfterEvery50thFastAnnouncementOnly) {
  base::clear_debug_logs();
  ThumbnailMetrics metrics;
  metrics.via_exif = 3;
  for (int i = 0; i < 120; ++i) count_fast_announcement(metrics, 4);
  std::vector<std::string> lines;
  for (const auto& e : base::get_debug_logs()) {
    if (e.message.rfind("[thumb] metrics", 0) == 0) lines.push_back(e.message);
  }
  ASSERT_EQ(lines.size(), 2u);
  const std::string pending = std::to_string(pending_fast_thumbnails());
  EXPECT_EQ(lines[0], "[thumb] metrics emit_n=50 avg_ms=4 via_exif=3 via_libraw=0 hq_fallback=0 seed_emit=0 pending=" + pending);
  EXPECT_EQ(lines[1].substr(0, 30), "[thumb] metrics emit_n=100 avg");
}

}  // namespace
}  // namespace lumvane::thumbnails

/*
 * Runs the preview worker pools: each thread loops taking a job from a shared queue, runs the
 * render inside run_job so a throw is only logged, then calls finish on that queue. Fast workers
 * always try the fast queue first and, once it stays empty for a while, take one HQ upgrade
 * without blocking. HQ and fit workers back off in short sleeps while fast work is pending.
 * WorkerThreads owns the threads. The start functions register wakers before starting any thread,
 * so a start that fails partway still stops, wakes and joins the threads already running when its
 * local owner is dropped.
 */
#include "thumbnails/preview_workers.h"

#include <pthread.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "thumbnails/album_preview_gate.h"
#include "thumbnails/idle_hq_upgrade.h"
#include "thumbnails/loupe_preview.h"
#include "thumbnails/thumbnail_announce.h"
#include "thumbnails/thumbnail_generate.h"

namespace lumvane::thumbnails {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  // Stop is requested before the wakers run, so a thread woken from a blocking take sees the stop
  // and leaves instead of waiting again; clearing the jthreads then joins each one.
  ~WorkerThreads() {
    for (auto& t : threads_) t.request_stop();
    for (auto& wake : wakers_) wake();
    threads_.clear();  // joins
  }

  // Called after the stop requests, so that threads waiting on a queue wake.
  void add_waker(std::function<void()> wake) { wakers_.push_back(std::move(wake)); }

  // Starts a thread named `name` running body(stop). Throws std::system_error.
  template <class Body>
  void start(std::string name, Body body) {
    // The name is captured by value so its c_str() stays valid in the new thread; jthread passes
    // its own stop token as the lambda's argument.
    threads_.emplace_back([name, body = std::move(body)](std::stop_token stop) {
      pthread_setname_np(pthread_self(), name.c_str());
      body(stop);
    });
  }

 private:
  std::vector<std::jthread> threads_;
  std::vector<std::function<void()>> wakers_;
};

namespace {

namespace fs = std::filesystem;

constexpr int kFastWorkers = 4;
constexpr int kHqWorkers = 2;
constexpr int kFitWorkers = 2;
constexpr int kOneToOneWorkers = 2;
constexpr auto kHqYield = std::chrono::milliseconds(15);
constexpr auto kFitYield = std::chrono::milliseconds(25);
// How long an idle fast worker waits for fast work before it looks at the HQ queue.
constexpr auto kFastIdleWait = std::chrono::milliseconds(50);
// Fit workers stand back while more fast jobs than this are pending.
constexpr std::uint64_t kFitPendingFastLimit = 8;

// Sleeps in steps while `busy` holds; false once stop is requested.
template <class Busy>
bool yield_while(const std::stop_token& stop, std::chrono::milliseconds step, Busy busy) {
  // Example: busy holds for two checks, then clears; the thread sleeps two steps and returns true,
  // unless stop arrived meanwhile, which makes it return false.
  while (busy()) {
    if (stop.stop_requested()) return false;
    std::this_thread::sleep_for(step);
  }
  return !stop.stop_requested();
}

// No exception leaves a worker: the job ends, logged, and the next one runs.
template <class Work>
void run_job(const char* area, const std::string& file_path, Work work) {
  // Catching everything keeps one bad file from ending the thread; the caller's finish call sits
  // outside this wrapper, so it runs even after a throw.
  try {
    work();
  } catch (const std::exception& e) {
    base::push_debug_log(std::string(area) + " job failed path=" + file_path + ": " + e.what());
  } catch (...) {
    base::push_debug_log(std::string(area) + " job failed path=" + file_path + ": unknown error");
  }
}

// May the upgrade work run now? With the idle switch on, not while fast work is pending.
bool hq_may_run() { return !(idle_hq_upgrade() && pending_fast_thumbnails() > 0); }

void run_hq_job(const PreviewEventSink& events, const db::WriteSender& writer, const fs::path& root,
                ThumbnailQueue& hq, const ThumbnailJob& job) {
  // An event is sent only when generate_preview returns a result; a failed generate just ends the
  // job.
  run_job("[thumb]", job.file_path, [&] {
    if (auto made = generate_preview(root, job.album_id, job.file_path)) {
      emit_thumbnail_generated(events, writer, job.album_id, job.file_path, made->preview_path);
    }
  });
  hq.finish(job);
}

// Fast jobs first, always. While the fast queue is empty a fast worker lends
// a hand with the upgrades, so a shoot without embedded thumbnails is not
// left to the two HQ threads alone.
void fast_worker(const std::stop_token& stop, const PreviewEventSink& events, const db::WriteSender& writer,
                 const fs::path& root, ThumbnailQueue& fast, ThumbnailQueue& hq) {
  while (!stop.stop_requested()) {
    // The 50 ms wait bounds how long an idle fast worker blocks before it looks at the HQ queue.
    if (auto job = fast.take_within(stop, kFastIdleWait)) {
      run_job("[thumb]", job->file_path, [&] { make_thumbnail(events, writer, root, hq, *job); });
      fast.finish(*job);
      continue;
    }
    if (!hq_may_run()) continue;
    // A zero wait means the HQ queue is only polled, so the loop returns to the fast queue at once
    // when there is no upgrade.
    if (auto job = hq.take_within(stop, std::chrono::milliseconds(0))) run_hq_job(events, writer, root, hq, *job);
  }
}

void hq_worker(const std::stop_token& stop, const PreviewEventSink& events, const db::WriteSender& writer,
               const fs::path& root, ThumbnailQueue& hq) {
  for (;;) {
    // Pending fast work is checked only before the blocking take; a job taken here still runs if
    // fast work arrives afterwards.
    if (!yield_while(stop, kHqYield, [] { return !hq_may_run(); })) return;
    auto job = hq.take(stop);
    // An empty take ends the thread.
    if (!job) return;
    run_hq_job(events, writer, root, hq, *job);
  }
}

void render_and_announce(const PreviewEventSink& events, const fs::path& root, const LoupeJob& job, LoupeTier tier) {
  run_job("[loupe]", job.file_path, [&] {
    auto path = render_loupe_preview(root, job.album_id, job.file_path, tier);
    // The event is skipped when no path was rendered or when no sink was given.
    if (path && events) events(kLoupePreviewReadyEvent, loupe_ready_payload(job.album_id, job.file_path, *path, tier));
  });
}

void fit_worker(const std::stop_token& stop, const PreviewEventSink& events, const fs::path& root, LoupeQueue& queue) {
  for (;;) {
    // Example: with 9 fast jobs pending the worker sleeps in 25 ms steps; at 8 or fewer it goes on
    // to take a loupe job.
    if (!yield_while(stop, kFitYield, [] { return pending_fast_thumbnails() > kFitPendingFastLimit; })) return;
    auto job = queue.take(stop);
    if (!job) return;
    render_and_announce(events, root, *job, LoupeTier::kFit);
    queue.finish(*job);
  }
}

void one_to_one_worker(const std::stop_token& stop, const PreviewEventSink& events, const fs::path& root,
                       LoupeQueue& queue) {
  // One-to-one renders never yield to thumbnail work.
  while (auto job = queue.take(stop)) {
    render_and_announce(events, root, *job, LoupeTier::kOneToOne);
    queue.finish(*job);
  }
}

// Starts `count` threads "<prefix><i>"; the error text when one cannot start.
template <class Body>
Status start_named(WorkerThreads& threads, const std::string& prefix, int count, const char* error, Body body) {
  try {
    // Each thread gets its own copy of body and a numbered name such as "thumb-fast-0" to
    // "thumb-fast-3"; threads started before a failing start stay in `threads`.
    for (int i = 0; i < count; ++i) threads.start(prefix + std::to_string(i), body);
  } catch (const std::system_error&) {
    return Error{error};
  }
  return Status::ok();
}

}  // namespace

Result<LoupeWorkers> start_loupe_workers(const PreviewEventSink& events, const fs::path& previews_root) {
  LoupeWorkers workers;
  // Held by shared_ptr so the returned handle copies share it; on an early error return this local
  // is the only owner, and its destruction stops and joins any worker already started.
  auto threads = std::make_shared<WorkerThreads>();
  auto fit = workers.fit_queue;
  auto one = workers.one_to_one_queue;
  threads->add_waker([fit] { fit->wake_all(); });
  threads->add_waker([one] { one->wake_all(); });
  // The lambdas capture the queue pointers by value, so the queues live as long as any worker
  // using them.
  if (auto s = start_named(*threads, "fit-standard-", kFitWorkers, "spawn fit worker",
                           [events, previews_root, fit](std::stop_token stop) {
                             fit_worker(stop, events, previews_root, *fit);
                           });
      !s) {
    return s.error();
  }
  if (auto s = start_named(*threads, "loupe-1x1-", kOneToOneWorkers, "spawn one-to-one worker",
                           [events, previews_root, one](std::stop_token stop) {
                             one_to_one_worker(stop, events, previews_root, *one);
                           });
      !s) {
    return s.error();
  }
  // Threads are handed over only after both pools started.
  workers.threads = std::move(threads);
  return workers;
}

Result<ThumbnailWorkers> start_thumbnail_workers(const PreviewEventSink& events, const fs::path& previews_root,
                                                 const db::WriteSender& writer) {
  ThumbnailWorkers workers;
  auto threads = std::make_shared<WorkerThreads>();
  auto fast = workers.fast_queue;
  auto hq = workers.hq_queue;
  threads->add_waker([fast] { fast->wake_all(); });
  threads->add_waker([hq] { hq->wake_all(); });
  if (auto s = start_named(*threads, "thumb-fast-", kFastWorkers, "spawn thumb-fast worker",
                           [events, writer, previews_root, fast, hq](std::stop_token stop) {
                             fast_worker(stop, events, writer, previews_root, *fast, *hq);
                           });
      !s) {
    return s.error();
  }
  if (auto s = start_named(*threads, "thumb-hq-", kHqWorkers, "spawn thumb-hq worker",
                           [events, writer, previews_root, hq](std::stop_token stop) {
                             hq_worker(stop, events, writer, previews_root, *hq);
                           });
      !s) {
    return s.error();
  }
  // The idle switch is read only after all six threads are running.
  init_idle_hq_upgrade_from_env();
  workers.threads = std::move(threads);
  return workers;
}

void retire_album_preview_work(const ThumbnailWorkers& thumbnails, const LoupeWorkers& loupe,
                               const fs::path& previews_root, std::int64_t album_id) {
  // Waiting jobs of the album are dropped from all four queues before its previews are retired, so
  // none is picked up afterwards.
  thumbnails.fast_queue->drop_album(album_id);
  thumbnails.hq_queue->drop_album(album_id);
  loupe.fit_queue->drop_album(album_id);
  loupe.one_to_one_queue->drop_album(album_id);
  retire_album_previews(previews_root, album_id);
}

}  // namespace lumvane::thumbnails

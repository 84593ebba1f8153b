/*
 * Makes the missing high-quality previews for a run's photos before analysis. Each worker thread
 * handles one contiguous slice of the paths, while the calling thread polls every kWaitStep for
 * cancellation or for all workers to finish. Progress under "hq_prewarm" counts already cached
 * plus newly made previews against the total. Workers share only the atomic counters. The result
 * tells whether the run was cancelled.
 */
#include "cull/features/hq_preview_prewarm.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "cull/features/analysis_image.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "db/album_process_log.h"
#include "thumbnails/preview_cache.h"
#include "thumbnails/thumbnail_generate.h"

namespace lumvane::cull {

namespace {

constexpr const char* kPrewarmPhase = "hq_prewarm";
// The polling interval of the waiting loop, which bounds how late it notices cancellation or the
// end of the workers.
constexpr auto kWaitStep = std::chrono::milliseconds(25);

// done starts at the cached count; running_workers is set to the thread count before spawning, and
// each worker lowers it by one as it exits.
struct PrewarmCounters {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> running_workers{0};
};

// What one worker owns: its own slice and copies; the counters are shared.
struct PrewarmSlice {
  CullProgressContext progress;
  std::vector<std::string> paths;
  std::filesystem::path previews_dir;
  std::int64_t album_id = 0;
  // The whole run's photo count, not the slice size, so every worker reports against the same
  // total.
  std::int64_t total = 0;
};

// Makes the slice's previews in order until cancelled. A preview that
// cannot be made is skipped: the photo is decoded from its original later
// and is not counted as prepared.
void bake_slice(const PrewarmSlice& slice, std::stop_token cancel, PrewarmCounters& counters) {
  for (const std::string& path : slice.paths) {
    if (cancel.stop_requested()) return;
    const bool made = thumbnails::generate_preview(slice.previews_dir, slice.album_id, path).has_value();
    // Checked again after the preview, so a preview that finishes after cancellation reports no
    // progress.
    if (cancel.stop_requested()) return;
    if (!made) continue;
    // The pre-increment returns each thread its own new value, but emits from different threads
    // can arrive out of order.
    const std::int64_t done = ++counters.done;
    emit_cull_progress(slice.progress, kPrewarmPhase, done, slice.total, kCullRunning);
  }
}

// Always counts itself out, or the waiting thread would never see the end.
void prewarm_worker(const PrewarmSlice& slice, std::stop_token cancel, PrewarmCounters& counters) {
  db::enter_album_log_context(slice.album_id);
  try {
    bake_slice(slice, cancel, counters);
  } catch (const std::exception& e) {
    base::push_debug_log(std::string("[cull] hq prewarm worker stopped: ") + e.what());
  } catch (...) {
    base::push_debug_log("[cull] hq prewarm worker stopped");
  }
  // Cleared and counted out even after an exception, because both catch clauses swallow it.
  db::clear_album_log_context();
  --counters.running_workers;
}

std::string head(std::int64_t album_id, std::int64_t total, std::int64_t cached) {
  return "[cull] hq prewarm album=" + std::to_string(album_id) + " total=" + std::to_string(total) +
         " cached=" + std::to_string(cached);
}

}  // namespace

// For example, 16 processors clamp to 8. With 20 missing that gives workers=8,
// chunk_size=(20+7)/8=3 and threads=ceil(20/3)=7. With 0 missing: workers=1, chunk_size=0 and
// threads=0. Zero processors counts as 4.
PrewarmPlan plan_prewarm_workers(unsigned processors, std::size_t missing) {
  const std::size_t wanted = processors == 0 ? 4 : std::clamp<std::size_t>(processors, 4, 8);
  PrewarmPlan plan;
  plan.workers = std::max<std::size_t>(std::min(wanted, missing), 1);
  plan.chunk_size = (missing + plan.workers - 1) / plan.workers;
  plan.threads = plan.chunk_size == 0 ? 0 : (missing + plan.chunk_size - 1) / plan.chunk_size;
  return plan;
}

bool prewarm_hq_previews(const FeaturesPhaseInput& run, std::span<const CullPhoto> photos) {
  // Nothing to do and no progress emitted, so the result is not cancelled.
  if (photos.empty()) return false;
  const auto total = static_cast<std::int64_t>(photos.size());
  std::int64_t cached = 0;
  std::vector<std::string> to_bake;
  for (const CullPhoto& photo : photos) {
    if (thumbnails::thumbnail_is_cached(run.previews_dir, run.album_id, photo.file_path))
      ++cached;
    else
      to_bake.push_back(photo.file_path);
  }

  const auto start = std::chrono::steady_clock::now();
  emit_cull_progress(run.progress, kPrewarmPhase, 0, total, kCullRunning);
  PrewarmCounters counters;
  counters.done = cached;
  if (cached > 0) emit_cull_progress(run.progress, kPrewarmPhase, cached, total, kCullRunning);
  if (to_bake.empty()) {
    base::push_debug_log(head(run.album_id, total, cached) +
                         " bake=0 skipped_all duration_ms=" + std::to_string(elapsed_ms(start)));
    // Even with nothing to bake, a cancel already requested is reported.
    return run.cancel.stop_requested();
  }
  if (run.cancel.stop_requested()) return true;

  const PrewarmPlan plan = plan_prewarm_workers(std::thread::hardware_concurrency(), to_bake.size());
  // Set before any thread starts, so the waiting loop cannot see zero before the workers have
  // begun.
  counters.running_workers = static_cast<std::int64_t>(plan.threads);
  std::vector<std::jthread> workers;
  for (std::size_t i = 0; i < plan.threads; ++i) {
    const auto from = to_bake.begin() + static_cast<std::ptrdiff_t>(i * plan.chunk_size);
    // min() trims the last slice: with 20 paths and chunk 3, thread 6 gets [18,20).
    const auto to = to_bake.begin() + static_cast<std::ptrdiff_t>(std::min((i + 1) * plan.chunk_size, to_bake.size()));
    PrewarmSlice slice{run.progress, {from, to}, run.previews_dir, run.album_id, total};
    // counters is declared before workers, so workers is destroyed, and its threads joined, while
    // counters still exists.
    workers.emplace_back([slice = std::move(slice), cancel = run.cancel, &counters, i] {
      const std::string name = "cull-prewarm-" + std::to_string(i);
      pthread_setname_np(pthread_self(), name.c_str());
      prewarm_worker(slice, cancel, counters);
    });
  }

  // The workers are joined when `workers` goes out of scope, after the
  // result is known: once cancelled each stops before its next photo.
  while (true) {
    if (run.cancel.stop_requested()) {
      base::push_debug_log(head(run.album_id, total, cached) + " bake_queued=" + std::to_string(to_bake.size()) +
                           " cancelled=true duration_ms=" + std::to_string(elapsed_ms(start)));
      return true;
    }
    if (counters.running_workers <= 0) {
      const bool cancelled = run.cancel.stop_requested();
      // Logs the number of queued paths and planned workers, not the count actually made.
      base::push_debug_log(head(run.album_id, total, cached) + " baked=" + std::to_string(to_bake.size()) +
                           " workers=" + std::to_string(plan.workers) + " cancelled=" +
                           (cancelled ? "true" : "false") + " duration_ms=" + std::to_string(elapsed_ms(start)));
      return cancelled;
    }
    std::this_thread::sleep_for(kWaitStep);
  }
}

}  // namespace lumvane::cull

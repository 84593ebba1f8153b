// The batch: its workers, its edit-apply thread, its counters and its log lines.
#include "export/export_engine.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/poison_lock.h"
#include "base/utf8.h"
#include "export/export_engine_internal.h"
#include "export/output_names.h"

namespace lumvane::exporting {
namespace {

using Clock = std::chrono::steady_clock;

// run_export_batch starts min(max(n, 1), 4) workers: 2 photos get 2, 10 photos get 4, and an empty
// list still starts 1, which returns at once.
constexpr std::size_t kMaxWorkers = 4;

// Steady-clock milliseconds since start, truncated by duration_cast.
std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Sums over the photos that succeeded, logged once in the "batch done" line. gpu and cpu count
// photos by their apply_path; any other value, including the default "skip", counts under skip.
struct ExportBatchStats {
  std::uint64_t decode_ms = 0;
  std::uint64_t apply_ms = 0;
  std::uint64_t resize_ms = 0;
  std::uint64_t encode_ms = 0;
  std::uint64_t gpu = 0;
  std::uint64_t cpu = 0;
  std::uint64_t skip = 0;
};

// What the workers of one batch share.
struct BatchState {
  // Holds references to the caller's arguments, not copies, so they must outlive every thread;
  // run_export_batch joins all threads before it returns. errors gets one empty slot per photo up
  // front, so workers fill it without a lock.
  BatchState(const std::vector<std::string>& paths, const ExportSettingsDto& settings,
             const std::filesystem::path& folder, const SavedEdits& edits, const ExportBatchHooks& hooks)
      : paths(paths), settings(settings), folder(folder), edits(edits), hooks(hooks), errors(paths.size()) {}

  // Constant for the batch.
  const std::vector<std::string>& paths;
  const ExportSettingsDto& settings;
  const std::filesystem::path& folder;
  const SavedEdits& edits;
  const ExportBatchHooks& hooks;
  const Clock::time_point start = Clock::now();

  // Each worker claims a photo by fetch_add, so every index below n goes to exactly one worker.
  // Each worker also draws one index at or past n, which ends its loop.
  std::atomic<std::size_t> next_index{0};
  // exported and failed are each bumped last in record_success or record_failure; their sum is the
  // completed count given to on_progress.
  std::atomic<std::uint32_t> exported{0};
  std::atomic<std::uint32_t> failed{0};
  // Slot i is written only by the worker that took photo i.
  std::vector<std::string> errors;

  // When a guard reports poisoned, its update is skipped, so output_paths can then list fewer
  // files than exported counts.
  base::PoisonMutex outputs_mu;
  std::vector<std::string> output_paths;  // Guarded by outputs_mu.
  base::PoisonMutex stats_mu;
  ExportBatchStats stats;  // Guarded by stats_mu.
  // Serialises on_progress across workers. The counters are read before this lock is taken, so a
  // report may trail a count another worker has already added.
  base::PoisonMutex progress_mu;  // Held while the progress callback runs.
};

// The export of one photo with nothing thrown past it.
Result<ExportedPhoto> export_guarded(BatchState& b, std::size_t i, const base::Sender<ExportApplyJob>& apply) {
  // Turns any exception from one photo into that photo's Error, so a throw fails only that photo;
  // a throw of a non-std::exception type reads "export failed".
  try {
    return export_one_photo(b.paths[i], b.settings, b.folder, b.edits, b.hooks.admit, apply);
  } catch (const std::exception& e) {
    return Error{e.what()};
  } catch (...) {
    return Error{"export failed"};
  }
}

// Writes two log lines with total_ms=0 and stores "<path>: <error>" in the photo's own slot.
// Because that text is never empty, an empty slot later means success.
void record_failure(BatchState& b, std::size_t i, const std::string& name, const std::string& error) {
  base::push_debug_log("[export] photo=" + name + " failed total_ms=0 err=" + error);
  base::push_debug_log("[export] failed for " + b.paths[i] + ": " + error);
  b.errors[i] = b.paths[i] + ": " + error;
  b.failed.fetch_add(1);
}

// The path is converted to lossy UTF-8 once and used for the list, the callback and nothing else.
// on_output runs outside any lock, so several workers may call it at once.
void record_success(BatchState& b, const std::string& name, const ExportedPhoto& r) {
  const std::string out = base::to_utf8_lossy(r.output_path.native());
  {
    base::PoisonGuard lock(b.outputs_mu);
    if (!lock.poisoned()) b.output_paths.push_back(out);
  }
  if (b.hooks.on_output) b.hooks.on_output(out);
  base::push_debug_log("[export] ready photo=" + name + " since_ms=" + std::to_string(ms_since(b.start)) +
                       " source=" + r.source);
  {
    base::PoisonGuard lock(b.stats_mu);
    if (!lock.poisoned()) {
      b.stats.decode_ms += r.decode_ms;
      b.stats.apply_ms += r.apply_ms;
      b.stats.resize_ms += r.resize_ms;
      b.stats.encode_ms += r.encode_ms;
      // Chooses which counter to bump: "gpu" and "cpu" match their fields, and every other value
      // goes to skip.
      ++(r.apply_path == "gpu" ? b.stats.gpu : r.apply_path == "cpu" ? b.stats.cpu : b.stats.skip);
      base::push_debug_log("[export] photo=" + name + " decode_ms=" + std::to_string(r.decode_ms) +
                           " apply_ms=" + std::to_string(r.apply_ms) + " apply_path=" + r.apply_path +
                           " resize_ms=" + std::to_string(r.resize_ms) + " encode_ms=" + std::to_string(r.encode_ms) +
                           " total_ms=" + std::to_string(r.total_ms) + " out=" + std::to_string(r.width) + "x" +
                           std::to_string(r.height) + " edits=" + (r.edits ? "true" : "false") +
                           " source=" + r.source);
    }
  }
  // Bumped only after the path is pushed and on_output has returned.
  b.exported.fetch_add(1);
}

// Claims photos until the index runs past the list. A throw while recording a result or reporting
// progress is logged, and the loop moves on to the next photo.
void run_worker(BatchState& b, const base::Sender<ExportApplyJob>& apply) {
  const std::size_t n = b.paths.size();
  for (;;) {
    const std::size_t i = b.next_index.fetch_add(1);
    if (i >= n) return;
    const std::string name = export_stem(b.paths[i]);
    Result<ExportedPhoto> r = export_guarded(b, i, apply);
    try {
      if (r) {
        record_success(b, name, *r);
      } else {
        record_failure(b, i, name, r.message());
      }
      // Both counters only grow, so completed never exceeds n.
      const std::uint32_t exported = b.exported.load();
      const std::uint32_t failed = b.failed.load();
      base::PoisonGuard lock(b.progress_mu);
      if (!lock.poisoned() && b.hooks.on_progress) {
        b.hooks.on_progress(exported + failed, static_cast<std::uint32_t>(n), exported, failed);
      }
    } catch (const std::exception& e) {
      base::push_debug_log(std::string("[export] progress report failed: ") + e.what());
    } catch (...) {
      base::push_debug_log("[export] progress report failed");
    }
  }
}

// Renders saved edits one at a time, in arrival order, until every worker
// has dropped its sender. Takes the receiver by value: when this returns
// (or a render throws), later sends fail and waiting workers learn that
// the thread is gone.
void run_edit_apply(base::Receiver<ExportApplyJob> jobs, const SavedEdits& edits) {
  // The renderer is started only when the first job arrives, so a batch with no saved edits never
  // starts one.
  try {
    EditRenderer render;
    while (std::optional<ExportApplyJob> job = jobs.recv()) {
      if (!render) {
        if (edits.start_renderer) render = edits.start_renderer();
        // A throw here leaves the loop, so this job and every later job go unanswered.
        if (!render) throw std::runtime_error("no edit renderer");
      }
      // The result, success or error, goes back on the job's own reply channel, so each worker
      // receives only its own render.
      job->reply.send(render(job->settings, std::move(job->image)));
    }
  } catch (const std::exception& e) {
    base::push_debug_log(std::string("[export] edit apply stopped: ") + e.what());
  } catch (...) {
    base::push_debug_log("[export] edit apply stopped");
  }
}

// Linux caps thread names at 15 characters plus the terminator, so the name is cut to fit; the
// call's result is ignored.
void name_thread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

}  // namespace

// ordered_json keeps the keys in the order they are inserted here.
nlohmann::ordered_json to_json(const ExportPhotosResult& result) {
  nlohmann::ordered_json j;
  j["exported"] = result.exported;
  j["failed"] = result.failed;
  j["outputDir"] = result.output_dir;
  j["outputPaths"] = result.output_paths;
  j["errors"] = result.errors;
  return j;
}

Result<ExportPhotosResult> run_export_batch(const std::vector<std::string>& photo_paths,
                                            const ExportSettingsDto& settings,
                                            const std::filesystem::path& destination, const SavedEdits& edits,
                                            const ExportBatchHooks& hooks) {
  // A refused type fails before the folder is created, so nothing is touched on disk.
  if (is_refused_export_type(settings.image_type)) return export_format_unavailable_error(settings.image_type);
  std::error_code ec;
  // A folder that already exists is not an error; any other failure returns the I/O text for its
  // code.
  std::filesystem::create_directories(destination, ec);
  if (ec) return base::io_error(ec.value());

  const std::size_t n = photo_paths.size();
  const std::size_t workers = std::min(std::max<std::size_t>(n, 1), kMaxWorkers);
  BatchState batch(photo_paths, settings, destination, edits, hooks);
  base::push_debug_log("[export] start n=" + std::to_string(n) + " image=" +
                       std::string(display_name(settings.image_type)) + " dimension=" +
                       std::string(display_name(settings.dimension_mode)) + " quality=" +
                       std::to_string(settings.quality) + " workers=" + std::to_string(workers));

  // apply stays here and is copied into each worker; apply_jobs is moved into the apply thread,
  // which holds the only receiver.
  auto [apply, apply_jobs] = base::make_channel<ExportApplyJob>();
  // Declared outside the try so it lives to the end of the function; a std::jthread joins when it
  // is destroyed.
  std::jthread apply_thread;
  try {
    apply_thread = std::jthread(
        [&edits](base::Receiver<ExportApplyJob> jobs) {
          name_thread("export-apply");
          run_edit_apply(std::move(jobs), edits);
        },
        std::move(apply_jobs));
  } catch (const std::system_error& e) {
    return Error{std::string("Could not start the export: ") + e.what()};
  }

  {
    // The vector lives in its own block, so leaving the block destroys each std::jthread and joins
    // every worker before any result is read.
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
      try {
        // Each worker gets its own copy of the sender; batch is shared by reference.
        threads.emplace_back([&batch, sender = apply, w] {
          name_thread("export-" + std::to_string(w + 1));
          run_worker(batch, sender);
        });
      } catch (const std::system_error& e) {
        // Fewer workers still finish the list; none cannot.
        base::push_debug_log(std::string("[export] worker not started: ") + e.what());
        // Workers that did start take photos from the shared index, so they still cover the whole
        // list. With no worker at all, this sender is dropped first so the apply thread's recv
        // ends, and apply_thread can be joined on return.
        if (threads.empty()) {
          apply.reset();
          return Error{std::string("Could not start the export: ") + e.what()};
        }
        break;
      }
    }
  }  // every worker joined here

  // The workers' copies are gone once they are joined, so dropping this last sender ends the apply
  // thread's loop. Joining before this reset would wait forever.
  apply.reset();
  apply_thread.join();

  ExportPhotosResult result;
  result.output_dir = base::to_utf8_lossy(destination.native());
  result.exported = batch.exported.load();
  result.failed = batch.failed.load();
  {
    base::PoisonGuard lock(batch.outputs_mu);
    // Moved out; if the lock is poisoned, output_paths stays empty.
    if (!lock.poisoned()) result.output_paths = std::move(batch.output_paths);
  }
  // Slots are indexed by photo, so the errors come out in input order whatever order the workers
  // finished in.
  for (std::string& error : batch.errors) {
    if (!error.empty()) result.errors.push_back(std::move(error));
  }
  ExportBatchStats stats;
  {
    base::PoisonGuard lock(batch.stats_mu);
    if (!lock.poisoned()) stats = batch.stats;
  }
  base::push_debug_log("[export] batch done n=" + std::to_string(n) + " exported=" + std::to_string(result.exported) +
                       " failed=" + std::to_string(result.failed) + " wall_ms=" + std::to_string(ms_since(batch.start)) +
                       " decode_ms=" + std::to_string(stats.decode_ms) + " apply_ms=" + std::to_string(stats.apply_ms) +
                       " resize_ms=" + std::to_string(stats.resize_ms) + " encode_ms=" +
                       std::to_string(stats.encode_ms) + " gpu=" + std::to_string(stats.gpu) +
                       " cpu=" + std::to_string(stats.cpu) + " skip=" + std::to_string(stats.skip));
  return result;
}

}  // namespace lumvane::exporting

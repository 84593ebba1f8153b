/*
 * Runs one album import on its own thread. It sets the phase, emits "import-started", starts the
 * reporter, scanner, validator, metadata and quality threads joined by channels kept on the run,
 * then polls until the scan and every metadata worker are done. After that it checks the root
 * folder and any listing error before finishing the job. fail_import is the shared failure path:
 * it queues a failed finish, emits the error, marks the job ended and cancels. ImportRegistry
 * keeps shared_ptrs to the runs under one mutex. Spawning reaps runs that have finished. Cancel
 * and shutdown take runs out of the list, then cancel and join them outside the lock.
 */
#include "library/import/import_pipeline.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/crash_report.h"
#include "base/debug_log.h"
#include "db/album_process_log.h"
#include "library/import/import_events.h"
#include "library/import/import_run.h"
#include "library/import/import_scan.h"
#include "library/import/import_workers.h"

namespace lumvane::library {

namespace fs = std::filesystem;
using base::push_debug_log;

namespace {

// Ends the job failed: the album goes to 'error', "import-error" carries the
// message, and the import's other threads are stopped.
Status fail_import(ImportRun& r, const std::string& message) {
  // Both the finish write and the error event must come before cancel(), because write() and
  // log_and_emit drop everything once the run is cancelled.
  r.write(db::WriteOp::FinishImportJob{r.request.job_id, r.request.album_id, false, message});
  emit_import_error(r, message);
  // job_ended lets the reporter stop, and tells import_thread_main's handlers not to fail the job
  // a second time.
  r.job_ended = true;
  r.cancel();
  return Error{message};
}

Status start_or_fail(const std::shared_ptr<ImportRun>& run, const std::string& name, std::function<void()> body) {
  // On failure the error Status also stops start_stages from starting any further thread; threads
  // already running are stopped by fail_import's cancel.
  if (Status s = ImportRun::start_thread(run, name, std::move(body)); !s) {
    // A cancelled import takes no threads; it ends quietly at its completion wait.
    if (run->is_cancelled()) return Status::ok();
    return fail_import(*run, "Import could not start its worker: " + s.message());
  }
  return Status::ok();
}

// Creates the channels and starts every stage thread in order; the first
// thread that cannot start fails the job.
Status start_stages(const std::shared_ptr<ImportRun>& run) {
  ImportRun& r = *run;
  // The senders are stored on the run so cancel() can close them. Each worker lambda captures its
  // receiver by value.
  auto [scan_tx, scan_rx] = base::make_bounded_channel<StageItem<ScanItem>>(kScanChannelCapacity);
  auto [validated_tx, validated_rx] = base::make_bounded_channel<StageItem<ValidatedFile>>(kValidatedChannelCapacity);
  auto [quality_tx, quality_rx] = base::make_channel<StageItem<QualityJob>>();
  r.scan_tx = std::move(scan_tx);
  r.validated_tx = std::move(validated_tx);
  r.quality_tx = std::move(quality_tx);
  // Known before any metadata worker can close its stage with end markers.
  r.quality_workers = quality_worker_count();

  // Start order is reporter, scanner, validators, metadata workers, then quality workers; the
  // first refusal returns at once.
  if (Status s = start_or_fail(run, "import-report", [run] { import_progress_reporter(run); }); !s) return s;
  if (Status s = start_or_fail(run, "import-scan", [run] { import_scanner(run); }); !s) return s;
  for (int i = 0; i < kValidatorCount; ++i) {
    if (Status s = start_or_fail(run, "validator-" + std::to_string(i),
                                 [run, scan_rx] { import_validator_worker(run, scan_rx); });
        !s) {
      return s;
    }
  }
  for (int i = 0; i < kMetadataWorkerCount; ++i) {
    if (Status s = start_or_fail(run, "metadata-" + std::to_string(i),
                                 [run, validated_rx] { import_metadata_worker(run, validated_rx); });
        !s) {
      return s;
    }
  }
  // The quality start time and worker count are recorded before any quality thread starts.
  r.stages.quality_start_ms = steady_now_ms();
  r.stages.quality_workers = r.quality_workers;
  push_debug_log("[import] quality start album=" + std::to_string(r.request.album_id) +
                 " workers=" + std::to_string(r.quality_workers));
  for (int i = 0; i < r.quality_workers; ++i) {
    if (Status s = start_or_fail(run, "quality-" + std::to_string(i),
                                 [run, quality_rx] { import_quality_worker(run, quality_rx); });
        !s) {
      return s;
    }
  }
  return Status::ok();
}

// Runs one import to the end of its metadata stage and ends the job. A
// cancelled import ends quietly with success.
Status run_import_pipeline(const std::shared_ptr<ImportRun>& run) {
  ImportRun& r = *run;
  // The phase is set before the started event and before the reporter starts, so the first
  // progress pass already reports "scanning".
  r.counters.set_phase("scanning");
  emit_import_started(r);
  r.write(db::WriteOp::UpdateImportProgress{r.request.job_id, 0, 0, 0, 0, "running"});
  if (Status s = start_stages(run); !s) return s;

  // Quality workers are not waited for here; they keep running after the job completes.
  while (!(r.stages.scan_done.load() && r.stages.metadata_finished.load() >= kMetadataWorkerCount)) {
    if (r.is_cancelled()) return Status::ok();
    std::this_thread::sleep_for(r.services.tuning.completion_poll);
  }
  // The hook runs before the cancel recheck, so a hook that cancels makes the import end quietly
  // with success.
  if (r.services.tuning.on_stages_done) r.services.tuning.on_stages_done();
  if (r.is_cancelled()) return Status::ok();

  const ImportCounters& c = r.counters;
  const std::int64_t d = c.discovered.load();
  const std::int64_t p = c.processed.load();
  const std::int64_t v = c.valid.load();
  const std::int64_t i = c.invalid.load();
  const std::int64_t processed = final_processed(d, p, v, i);

  std::error_code ec;
  const fs::file_status root = fs::status(r.request.root_folder, ec);
  // A root that vanished during the scan fails the job with this message. fail_import's result is
  // discarded, so the thread reports the shorter "root path missing".
  if (ec || !fs::exists(root)) {
    (void)fail_import(r, "Root path not found: " + path_text(r.request.root_folder));
    return Error{"root path missing"};
  }
  // A listing error recorded on the run fails the job even when every stage finished.
  if (std::optional<std::string> listing = r.listing_error()) {
    return fail_import(r, "Root path not readable: " + path_text(r.request.root_folder) + ": " + *listing);
  }

  // Order of completion: final counts with "completed", the successful finish, the quality phase
  // marker, job_ended, the write barrier, and only then the event.
  r.counters.set_phase("done");
  r.write(db::WriteOp::UpdateImportProgress{r.request.job_id, d, processed, v, i, "completed"});
  r.write(db::WriteOp::FinishImportJob{r.request.job_id, r.request.album_id, true, std::nullopt});
  r.mark_quality_pending_at_completion();
  r.job_ended = true;
  // The front-end reads the album again on this event: let the writer commit
  // the job's end first, or it reads 'importing'.
  (void)r.wait_barrier(r.services.tuning.stats_barrier_timeout);
  emit_import_complete(r, ImportTally{d, processed, v, i});
  const auto wall_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - r.started).count();
  push_debug_log("[import] complete album=" + std::to_string(r.request.album_id) + " discovered=" +
                 std::to_string(d) + " processed=" + std::to_string(processed) + " valid=" + std::to_string(v) +
                 " invalid=" + std::to_string(i) + " wall_ms=" + std::to_string(wall_ms) +
                 " (quality continues in background)");
  return Status::ok();
}

void import_thread_main(const std::shared_ptr<ImportRun>& run) {
  ImportRun& r = *run;
  db::set_album_log_context(r.request.album_id, r.request.album_name);
  Status result;
  try {
    result = run_import_pipeline(run);
  } catch (const std::exception& e) {
    // After the job has ended, an exception is only reported; before that, it fails the job
    // through fail_import.
    result = r.job_ended ? Status(Error{e.what()}) : fail_import(r, std::string("Import failed: ") + e.what());
  } catch (...) {
    result = r.job_ended ? Status(Error{"unknown error"}) : fail_import(r, "Import failed: unknown error");
  }
  // Set on every path, cancellation included, so the reporter stops.
  r.job_ended = true;
  // Owner stats are refreshed only when the run was not cancelled, the barrier committed within
  // its timeout, and a callback is set.
  if (!r.is_cancelled() && r.wait_barrier(r.services.tuning.stats_barrier_timeout) &&
      r.services.refresh_owner_stats) {
    r.services.refresh_owner_stats(r.request.album_id);
  }
  db::clear_album_log_context();
  if (!result) {
    push_debug_log("[import] pipeline error: " + result.message());
    base::report_message("import", result.message());
  }
}

}  // namespace

struct ImportRegistry::Impl {
  std::mutex mu;
  // Guarded by mu.
  bool shut_down = false;
  std::vector<std::shared_ptr<ImportRun>> runs;

  // Collects the runs whose threads have all ended.
  // REQUIRES: mu held.
  void reap_finished() {
    // The partition moves finished runs to the tail. Their bodies have already returned, so the
    // joins only collect the threads.
    auto done = std::partition(runs.begin(), runs.end(), [](const auto& run) { return !run->threads_done(); });
    for (auto it = done; it != runs.end(); ++it) (*it)->join_threads();
    runs.erase(done, runs.end());
  }

  // Removes the matching runs under the lock and hands them back. Callers cancel and join them
  // without holding mu, which spawn also needs.
  std::vector<std::shared_ptr<ImportRun>> take(const std::function<bool(const ImportRun&)>& which) {
    std::lock_guard lock(mu);
    std::vector<std::shared_ptr<ImportRun>> taken;
    auto keep = std::partition(runs.begin(), runs.end(), [&](const auto& run) { return !which(*run); });
    taken.assign(keep, runs.end());
    runs.erase(keep, runs.end());
    return taken;
  }
};

ImportRegistry::ImportRegistry() : impl_(std::make_shared<Impl>()) {}

ImportRegistry::~ImportRegistry() { shutdown(); }

void ImportRegistry::cancel_album_import(std::int64_t album_id) {
  std::vector<std::shared_ptr<ImportRun>> runs =
      impl_->take([album_id](const ImportRun& run) { return run.request.album_id == album_id; });
  // All runs are cancelled before any is joined, so they stop concurrently instead of one after
  // another.
  for (const auto& run : runs) run->cancel();
  for (const auto& run : runs) run->join_threads();
  // What the stopped threads queued is committed before the album goes.
  if (!runs.empty()) (void)runs.front()->wait_barrier(runs.front()->services.tuning.stats_barrier_timeout);
}

void ImportRegistry::shutdown() {
  {
    std::lock_guard lock(impl_->mu);
    // The flag is set under the lock before the runs are taken. A later spawn sees the flag. A run
    // pushed just before it is taken, and its thread start is then refused once join_threads has
    // closed it.
    impl_->shut_down = true;
  }
  std::vector<std::shared_ptr<ImportRun>> runs = impl_->take([](const ImportRun&) { return true; });
  for (const auto& run : runs) run->cancel();
  for (const auto& run : runs) run->join_threads();
}

bool ImportRegistry::wait_until_idle(std::chrono::milliseconds timeout) {
  // One deadline is shared by all runs, so the whole wait is bounded by the timeout, not by the
  // timeout per run.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::shared_ptr<ImportRun>> runs;
  {
    std::lock_guard lock(impl_->mu);
    runs = impl_->runs;
  }
  for (const auto& run : runs) {
    if (!run->wait_threads_done(deadline)) return false;
  }
  std::lock_guard lock(impl_->mu);
  impl_->reap_finished();
  return true;
}

// The run is registered before its thread starts, so a concurrent cancel or shutdown can find it.
// If the start fails, it is taken out again.
Status spawn_import_pipeline(const ImportServices& services, ImportRequest request) {
  const std::string prefix = "spawn import pipeline: ";
  if (services.registry == nullptr) return Error{prefix + "no import registry"};
  ImportRegistry::Impl& registry = *services.registry->impl_;
  auto run = std::make_shared<ImportRun>(services, std::move(request));
  {
    std::lock_guard lock(registry.mu);
    registry.reap_finished();
    if (registry.shut_down) return Error{prefix + "the program is shutting down"};
    registry.runs.push_back(run);
  }
  if (Status s = ImportRun::start_thread(run, "import-" + std::to_string(run->request.job_id),
                                         [run] { import_thread_main(run); });
      !s) {
    registry.take([&run](const ImportRun& r) { return &r == run.get(); });
    return Error{prefix + s.message()};
  }
  return Status::ok();
}

}  // namespace lumvane::library

// One running import as its threads see it: the request and services, the
// shared state, the channel ends, the cancel flag, and the threads it owns.
// Shared by the registry and every thread of the import.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "library/import/import_run_state.h"
#include "library/import/import_services.h"

namespace lumvane::library {

// Runs its closing work when a thread body leaves, by return or by throw, so
// a stage always counts its worker finished and the completion wait ends.
class StageExit {
 public:
  explicit StageExit(std::function<void()> on_exit) : on_exit_(std::move(on_exit)) {}
  StageExit(const StageExit&) = delete;
  StageExit& operator=(const StageExit&) = delete;
  ~StageExit() {
    try {
      on_exit_();
    } catch (...) {
      // The closing work is best effort; the body's error was logged.
    }
  }

 private:
  std::function<void()> on_exit_;
};

struct ImportRun {
  ImportRun(ImportServices services, ImportRequest request);

  // Constant after construction.
  const ImportServices services;
  const ImportRequest request;
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  ImportCounters counters;
  StageBookkeeping stages;
  int quality_workers = 0;  // set before any quality worker starts

  // The sending ends, for the stages and for closing on cancel; set by the
  // import thread before it starts a stage. The receiving ends belong to the
  // workers alone, so a stage whose workers are all gone fails its senders.
  base::Sender<StageItem<ScanItem>> scan_tx;
  base::Sender<StageItem<ValidatedFile>> validated_tx;
  base::Sender<StageItem<QualityJob>> quality_tx;

  std::atomic<bool> cancelled{false};
  std::atomic<bool> job_ended{false};  // the job is completed or failed: the reporter stops

  // Raises the cancel flag and closes the channels: blocked sends give up,
  // receivers end once the queued items are gone.
  void cancel();
  bool is_cancelled() const { return cancelled.load(); }

  // Queues a catalogue write unless the import was cancelled (its album is
  // being deleted). A closed writer is logged by the sender.
  void write(db::WriteOp op) const;
  // The writer's barrier through the tuning's stand-in, when there is one.
  bool wait_barrier(std::chrono::milliseconds timeout) const;
  // The import's event sink; nothing once cancelled.
  void emit(const std::string& event, const nlohmann::ordered_json& payload) const;

  // Starts a named thread owned by this import. Its body runs inside a
  // catch-all and the count of live threads covers it. An error when the
  // thread cannot start, the import no longer takes threads, or the tuning
  // refuses the name.
  static Status start_thread(const std::shared_ptr<ImportRun>& run, const std::string& name,
                             std::function<void()> body);

  // Refuses new threads from now on and waits until every thread has ended,
  // then joins them. REQUIRES: not called from a thread of this import.
  void join_threads();
  bool threads_done() const;
  // Waits until no thread is left or the deadline passes.
  bool wait_threads_done(std::chrono::steady_clock::time_point deadline);

  // The scanner's listing error of the root folder, if any.
  void set_listing_error(std::string text);
  std::optional<std::string> listing_error() const;

  // The job's "quality" phase: the import marks it at completion while
  // quality work is still running; the last quality worker clears it. Both
  // decide under one lock, so the two writes reach the writer in order.
  void mark_quality_pending_at_completion();
  void mark_quality_finished();

 private:
  mutable std::mutex mu_;
  std::condition_variable threads_cv_;
  // Guarded by mu_.
  std::vector<std::jthread> threads_;
  int live_threads_ = 0;
  bool threads_closed_ = false;
  std::optional<std::string> listing_error_;
  bool quality_finished_ = false;
  bool quality_marked_pending_ = false;
};

}  // namespace lumvane::library

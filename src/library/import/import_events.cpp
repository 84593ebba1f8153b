/*
 * Builds each import event's payload and its album log record from the run's ids and a tally, and
 * sends both through log_and_emit, so a cancelled run neither logs nor emits. The payload starts
 * with albumId and jobId. The log record carries only jobId, because the album id is passed to
 * append_album_log itself. import_progress_reporter polls the run's shared atomic counters, emits
 * a progress event and queues a job row update on each pass, and sleeps the tuning's progress
 * interval between passes.
 */
#include "library/import/import_events.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "db/album_process_log.h"
#include "library/import/import_run.h"

namespace lumvane::library {

namespace {

using Json = nlohmann::ordered_json;

void log_and_emit(const ImportRun& run, const char* log_event, const Json& data, const std::string& event,
                  const Json& payload) {
  // The cancel check comes before both steps, so a cancelled run gets neither the log record nor
  // the event.
  if (run.is_cancelled()) return;
  db::append_album_log(run.request.album_id, "import", log_event, data);
  run.emit(event, payload);
}

// Payload and log record use the same four keys, so both are filled by this one helper.
void put_tally(Json& j, const ImportTally& t) {
  j["discovered"] = t.discovered;
  j["processed"] = t.processed;
  j["valid"] = t.valid;
  j["invalid"] = t.invalid;
}

Json ids(const ImportRun& run) {
  Json j;
  j["albumId"] = run.request.album_id;
  j["jobId"] = run.request.job_id;
  return j;
}

}  // namespace

void emit_import_started(const ImportRun& run) {
  log_and_emit(run, "started", Json{{"jobId", run.request.job_id}}, "import-started", ids(run));
}

void emit_import_progress(const ImportRun& run, const ImportTally& tally, const std::string& phase) {
  Json payload = ids(run);
  put_tally(payload, tally);
  payload["phase"] = phase;
  Json data{{"jobId", run.request.job_id}};
  put_tally(data, tally);
  data["phase"] = phase;
  log_and_emit(run, "progress", data, "import-progress", payload);
}

void emit_import_complete(const ImportRun& run, const ImportTally& tally) {
  Json payload = ids(run);
  put_tally(payload, tally);
  Json data{{"jobId", run.request.job_id}};
  put_tally(data, tally);
  log_and_emit(run, "complete", data, "import-complete", payload);
}

void emit_import_error(const ImportRun& run, const std::string& message) {
  Json payload = ids(run);
  payload["message"] = message;
  log_and_emit(run, "error", Json{{"jobId", run.request.job_id}, {"message", message}}, "import-error", payload);
}

void import_progress_reporter(const std::shared_ptr<ImportRun>& run) {
  const ImportCounters& c = run->counters;
  for (;;) {
    // Each counter is loaded on its own, so the four values can come from slightly different
    // moments and are not one atomic snapshot.
    const ImportTally tally{c.discovered.load(), c.processed.load(), c.valid.load(), c.invalid.load()};
    emit_import_progress(*run, tally, c.phase());
    // Passes no status text, unlike the pipeline's own "running" and "completed" updates.
    run->write(db::WriteOp::UpdateImportProgress{run->request.job_id, tally.discovered, tally.processed,
                                                 tally.valid, tally.invalid, std::nullopt});
    // The check uses the same tally that was just emitted and queued, so the last pass reports the
    // counts that ended the loop.
    const bool stages_through = run->stages.scan_done.load() && tally.processed >= tally.discovered &&
                                run->stages.metadata_finished.load() >= kMetadataWorkerCount;
    // The job's end also stops it: a stage that lost a file never lets
    // processed catch up.
    if (stages_through || run->job_ended.load() || run->is_cancelled()) return;
    std::this_thread::sleep_for(run->services.tuning.progress_interval);
  }
}

}  // namespace lumvane::library

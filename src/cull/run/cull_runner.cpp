/*
 * Runs one cull job on its own thread. cull_job_thread sets the album log context, loads gaze when
 * the plan asks for it, and logs the started record. It then runs run_cull_pipeline and turns any
 * error or escaping exception into fail_run. run_cull_pipeline goes through features, grouping,
 * scoring, optional sidecars and completion, setting the job's phase or status in the store before
 * each step and emitting progress. It starts the key-faces thread last. A failing step returns at
 * once and skips every later step.
 */
#include "cull/run/cull_runner.h"

#include <chrono>
#include <exception>

#include <nlohmann/json.hpp>

#include "base/crash_report.h"
#include "base/debug_log.h"
#include "cull/jobs/job_store_cull_album.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/jobs/job_store_cull_runs.h"
#include "db/album_process_log.h"

namespace lumvane::cull {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock, as text for the debug log lines.
std::string elapsed_ms(Clock::time_point since) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Bridges catalogue statuses to the Status that the pipeline returns.
Status as_status(const db::DbStatus& s) {
  if (!s) return s.error().to_error();
  return Status::ok();
}

// The job's failure, written once more when the first write fails; a job
// left 'running' after both is ended at the next start-up.
void record_failure(const CullJobContext& c, const std::string& message) {
  db::DbStatus written = mark_cull_failed(c.db, c.job_id, c.cull_run_id, message);
  if (!written) written = mark_cull_failed(c.db, c.job_id, c.cull_run_id, message);
  if (!written) {
    base::push_debug_log("[cull] could not record the failure of job=" + std::to_string(c.job_id) + ": " +
                         written.error().text());
  }
}

// noexcept because it is called from catch handlers, where a second throw would end the program.
void fail_run(const CullJobContext& c, const std::string& message) noexcept {
  try {
    record_failure(c, message);
    base::report_message("cull", message);
    // The failed event reports 0 processed, whatever the features phase had reached.
    emit_cull_progress({c.events, c.album_id, c.job_id, c.cull_run_id, c.total}, "failed", 0, c.total, "failed");
  } catch (...) {
    // Out of memory while failing: nothing more can be done here; the job
    // is ended at the next start-up.
  }
}

}  // namespace

// Gives the payload of the album log's "started" entry.
nlohmann::ordered_json cull_started_record(const CullJobContext& c, bool gaze_loaded) {
  auto name_or_null = [](const std::optional<CullModelSlot>& slot) {
    return slot ? nlohmann::json(slot->name) : nlohmann::json(nullptr);
  };
  // nlohmann::json sorts its keys: the record is written with them ascending.
  nlohmann::json r;
  r["jobId"] = c.job_id;
  r["cullRunId"] = c.cull_run_id;
  r["total"] = c.total;
  r["photographyType"] = c.photography_type;
  r["overwriteXmp"] = c.overwrite_xmp;
  r["sceneModel"] = c.models.scene.name;
  r["faceModel"] = name_or_null(c.models.face);
  r["objectModel"] = name_or_null(c.models.object);
  r["needScene"] = c.plan.scene;
  r["needFaceDetection"] = c.plan.face_det;
  r["needFaceEmbedding"] = c.plan.face_emb;
  r["needEyeState"] = c.plan.eyes;
  r["needObjects"] = c.plan.objects;
  r["needNeuralGaze"] = c.plan.neural_gaze;
  r["gazeLoaded"] = gaze_loaded;
  r["gazeModel"] = kGazeModelName;
  // Converted only after all keys are set, so the ordered record keeps nlohmann::json's ascending
  // key order.
  return nlohmann::ordered_json(r);
}

void cull_job_thread(CullJobContext context) {
  try {
    db::set_album_log_context(context.album_id, context.album_name);
    GazeModel gaze;
    // Gaze is loaded only when the plan wants neural gaze and a loader is wired; otherwise it
    // stays null.
    if (context.plan.neural_gaze && context.phases.load_gaze) gaze = context.phases.load_gaze(context.app_data_dir);
    db::append_album_log(context.album_id, "cull", "started", cull_started_record(context, gaze != nullptr));
    // A returned error becomes a failed job, just as a thrown exception does.
    if (Status s = run_cull_pipeline(context, gaze); !s) fail_run(context, s.message());
  } catch (const std::exception& e) {
    fail_run(context, std::string("cull job thread panicked: ") + e.what());
  } catch (...) {
    fail_run(context, "cull job thread panicked");
  }
  // Reached on every path, because fail_run cannot throw.
  db::clear_album_log_context();
}

Status run_cull_pipeline(const CullJobContext& c, const GazeModel& gaze) {
  const Clock::time_point run_start = Clock::now();
  const CullProgressContext progress{c.events, c.album_id, c.job_id, c.cull_run_id, c.total};

  // Features: the only phase that sees a cancel request.
  if (Status s = as_status(set_cull_phase(c.db, c.job_id, "features")); !s) return s;
  Clock::time_point phase_start = Clock::now();
  auto features = c.phases.features(FeaturesPhaseInput{progress, c.db, c.models, c.plan, c.cancel,
                                                       c.app_data_dir / "previews", c.app_data_dir, c.album_id,
                                                       c.job_id, c.cull_run_id, gaze});
  // A features error is returned, and cull_job_thread turns it into a failed run.
  if (!features) return features.error();
  const std::int64_t processed = features->processed;
  base::push_debug_log("[cull] phase=features duration_ms=" + elapsed_ms(phase_start) +
                       " processed=" + std::to_string(processed) +
                       " cancelled=" + (features->cancelled ? "true" : "false"));
  // The features phase has already ended the job 'cancelled' and said so.
  if (features->cancelled) return Status::ok();

  // Grouping.
  if (Status s = as_status(set_cull_status(c.db, c.job_id, c.cull_run_id, kCullFinalizing)); !s) return s;
  // Job status is set to finalizing before the phase name, and the grouping event carries that
  // status.
  if (Status s = as_status(set_cull_phase(c.db, c.job_id, "grouping")); !s) return s;
  emit_cull_progress(progress, "grouping", processed, c.total, kCullFinalizing);
  phase_start = Clock::now();
  auto embeddings = load_scene_embeddings(c.db, c.album_id, c.models.scene.registry_id);
  if (!embeddings) return embeddings.error().to_error();
  // An empty embedding list skips grouping, which keeps the grouping phase's contract of never
  // being called with none.
  if (!embeddings->empty()) {
    if (Status s = as_status(c.phases.grouping(GroupingPhaseInput{c.db, c.cull_run_id, c.album_id, *embeddings,
                                                                  c.models, c.grouping_threshold,
                                                                  c.exposure_sensitivity}));
        !s) {
      return s;
    }
  } else {
    base::push_debug_log("[cull] grouping skipped: no scene embeddings");
  }
  base::push_debug_log("[cull] phase=grouping duration_ms=" + elapsed_ms(phase_start));

  // Scoring.
  if (Status s = as_status(set_cull_phase(c.db, c.job_id, "scoring")); !s) return s;
  emit_cull_progress(progress, "scoring", processed, c.total, kCullFinalizing);
  phase_start = Clock::now();
  if (Status s = as_status(c.phases.scoring(
          ScoringPhaseInput{c.db, c.cull_run_id, c.album_id, c.photography_type, c.exposure_sensitivity}));
      !s) {
    return s;
  }
  base::push_debug_log("[cull] phase=scoring duration_ms=" + elapsed_ms(phase_start));

  // Sidecars: never fails the run, but what failed is said at its end.
  std::optional<std::string> xmp_message;
  // Sidecars are written only when the request asked to overwrite XMP.
  if (c.overwrite_xmp) {
    phase_start = Clock::now();
    auto written = c.phases.xmp(XmpPhaseInput{c.db, c.album_id, c.cull_run_id});
    if (written) {
      // A partial write is kept as a warning and sent with the completed event.
      xmp_message = xmp_failure_message(*written);
      std::string line = "[cull] phase=xmp wrote=" + std::to_string(written->written);
      if (written->failed > 0) line += " failed=" + std::to_string(written->failed);
      line += " duration_ms=" + elapsed_ms(phase_start);
      if (written->failed > 0) line += " first_error=" + written->first_error;
      base::push_debug_log(line);
    } else {
      // Even a whole-phase error only becomes a warning; the run still completes.
      xmp_message = "XMP sidecars were not written: " + written.message();
      base::push_debug_log("[cull] phase=xmp error=" + written.message());
    }
  }

  // Completion.
  if (Status s = as_status(set_cull_status(c.db, c.job_id, c.cull_run_id, kCullCompleted)); !s) return s;
  // The album is marked culled only after the job is marked completed.
  if (Status s = as_status(set_album_status(c.db, c.album_id, "culled")); !s) return s;
  if (Status s = as_status(set_cull_phase(c.db, c.job_id, "finalizing")); !s) return s;

  // Asked after completion is recorded, so a key-faces job follows only a completed run.
  const std::optional<std::int64_t> keyfaces_job =
      c.phases.prepare_keyfaces ? c.phases.prepare_keyfaces(c.db, c.album_id, c.cull_run_id, c.cancel)
                                : std::nullopt;
  // The completed event carries any sidecar warning.
  emit_cull_progress(progress, "completed", processed, c.total, kCullCompleted, xmp_message);
  if (c.sync_album_owner_stats) c.sync_album_owner_stats(c.album_id);
  base::push_debug_log("[cull] pipeline done album=" + std::to_string(c.album_id) +
                       " run=" + std::to_string(c.cull_run_id) + " total_ms=" + elapsed_ms(run_start) +
                       (xmp_message ? " warning=" + *xmp_message : std::string()));

  // Started last: the run's final records and events are all written.
  if (keyfaces_job && c.phases.run_keyfaces) {
    const std::int64_t keyfaces_job_id = keyfaces_job.value_or(0);
    KeyfacesJobInput input{c.events, c.db, c.app_data_dir, c.album_id, c.cull_run_id, keyfaces_job_id, c.cancel};
    // The phase function and input are copied into the lambda, because the context c is gone once
    // cull_job_thread returns.
    auto body = [run = c.phases.run_keyfaces, input = std::move(input)] { run(input); };
    // A thread that cannot be started is only logged; the cull run stays completed.
    if (!c.start_thread || !c.start_thread(std::move(body))) {
      base::push_debug_log("[cull] key-faces job " + std::to_string(keyfaces_job_id) +
                           " not started: no thread could be started");
    }
  }
  return Status::ok();
}

}  // namespace lumvane::cull

// One cull run on its own thread: the thread body, which records the start,
// runs the phases and turns any failure into a failed run, and the runner,
// which executes the phases in their fixed order and keeps the job's status,
// phase and progress current.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "cull/features/cull_models.h"
#include "cull/jobs/cull_progress.h"
#include "cull/jobs/cull_request.h"
#include "cull/run/cull_phases.h"
#include "cull/scoring/exposure.h"
#include "db/shared_db.h"

namespace lumvane::cull {

// Everything the cull job thread receives, owned by it: copies and shared
// handles only, so nothing it reads can be freed while it runs.
struct CullJobContext {
  CullEventSink events;
  std::int64_t album_id = 0;
  std::string album_name;  // "album_" + id when the name could not be read
  std::int64_t job_id = 0;
  std::int64_t cull_run_id = 0;
  std::int64_t total = 0;  // indexed photos counted when the job was created
  std::filesystem::path app_data_dir;
  std::string photography_type;
  CullModels models;
  FeaturePlan plan;
  bool overwrite_xmp = false;
  float grouping_threshold = 0.10F;
  std::optional<ExposureSensitivity> exposure_sensitivity;  // none: no exposure analysis
  db::SharedDb db;
  std::stop_token cancel;  // the job's cancel flag
  CullPhases phases;
  // Starts the usage-statistics sync of the album's owner; may be empty.
  std::function<void(std::int64_t album_id)> sync_album_owner_stats;
  // Starts a follow-up thread (the key-faces job) owned like this one;
  // false when it could not be started. May be empty: nothing is started.
  std::function<bool(std::function<void()> body)> start_thread;
};

// The "started" record of the album's process log: jobId, cullRunId, total,
// photographyType, overwriteXmp, the model names, the plan's six switches,
// gazeLoaded and gazeModel, keys ascending.
nlohmann::ordered_json cull_started_record(const CullJobContext& context, bool gaze_loaded);

// The thread body. Makes the album current for the debug log, loads the gaze
// model when the plan wants it, logs the "started" record, runs the phases;
// a failure (an error text or any exception) ends job and run 'failed' with
// the message, is reported under "cull" and sent as ("failed", 0, "failed").
// Never throws.
void cull_job_thread(CullJobContext context);

// The phases in order: features, grouping, scoring, the optional XMP phase,
// completion and the key-faces hand-off. Success also for a run cancelled in
// its features phase; otherwise the error text that fails the run.
Status run_cull_pipeline(const CullJobContext& context, const GazeModel& gaze);

}  // namespace lumvane::cull

// What the features phase of a cull run takes and answers. The runner's
// phase table (cull/run/cull_phases.h) states the phase's contract; the
// record lives with the stage so the stage never includes the runner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

#include "cull/features/cull_models.h"
#include "cull/jobs/cull_progress.h"
#include "cull/jobs/cull_request.h"
#include "db/shared_db.h"

namespace lumvane::models {
struct GazeEstimator;
}

namespace lumvane::cull {

// The gaze model's registry name, as the run's "started" record shows it.
inline constexpr const char* kGazeModelName = "gaze";

using GazeModel = std::shared_ptr<const models::GazeEstimator>;

struct FeaturesPhaseInput {
  const CullProgressContext& progress;
  const db::SharedDb& db;
  const CullModels& models;
  const FeaturePlan& plan;
  std::stop_token cancel;  // the job's cancel flag
  std::filesystem::path previews_dir;
  std::filesystem::path app_data_dir;
  std::int64_t album_id = 0;
  std::int64_t job_id = 0;
  std::int64_t cull_run_id = 0;
  GazeModel gaze;  // null: no gaze
};

struct FeatureOutcome {
  std::int64_t processed = 0;  // photos that left the phase, done or failed
  bool cancelled = false;
};

}  // namespace lumvane::cull

// The phases a cull run goes through, as the runner calls them: one function
// each, with its inputs in one record. standard_cull_phases() gives the
// program's own; tests hand the runner their own to reach every path.
//
// Each phase's contract:
// - features: computes and stores what the plan asks for each indexed photo
//   that still lacks it, reporting ("features", processed, "running") as
//   photos finish. It watches `cancel` and the job's cancel_requested; when
//   either is raised it ends the job and run 'cancelled' itself
//   (mark_cull_cancelled), emits ("cancelled", processed, "cancelled") and
//   answers cancelled. An error text fails the run.
// - grouping: stores the run's scene groups and near-duplicates from the
//   album's scene embeddings (never called with none). An error fails the run.
// - scoring: writes one result row per indexed photo. An error fails the run.
// - xmp: writes the run's ratings and labels into sidecars and answers how
//   many; only when the run asks for it. An error is logged, never fatal.
// - prepare_keyfaces: after a completed run, says whether a key-faces job is
//   to run and gives its id; it handles its own errors (answering none).
// - run_keyfaces: the key-faces job itself, on its own thread, started after
//   the run's final records and events are written.
// - load_gaze: the neural gaze model, or null when it cannot be loaded
//   (the run goes on without gaze).
// Phases run on the cull job thread (run_keyfaces on its own) and may throw:
// the thread turns an escaping exception into a failed run.
// standard_cull_phases() (cull_phases.cpp) wires each phase to its function;
// a phase not built yet has a stand-in there that does the least a run needs
// to end 'completed' and says so in the debug log, which the run mirrors into
// the album's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "cull/features/cull_models.h"
#include "cull/features/feature_store_reads.h"
#include "cull/features/features_phase.h"
#include "cull/jobs/cull_progress.h"
#include "cull/jobs/cull_request.h"
#include "cull/results/run_sidecars.h"
#include "cull/scoring/exposure.h"
#include "db/db_error.h"
#include "db/shared_db.h"

namespace lumvane::cull {

struct GroupingPhaseInput {
  const db::SharedDb& db;
  std::int64_t cull_run_id = 0;
  std::int64_t album_id = 0;
  const std::vector<SceneEmbeddingRow>& embeddings;  // never empty
  const CullModels& models;
  float distance_threshold = 0.10F;
  std::optional<ExposureSensitivity> exposure;  // none: no exposure penalty
};

struct ScoringPhaseInput {
  const db::SharedDb& db;
  std::int64_t cull_run_id = 0;
  std::int64_t album_id = 0;
  std::string photography_type;
  std::optional<ExposureSensitivity> exposure;  // none: no exposure assessment
};

struct XmpPhaseInput {
  const db::SharedDb& db;
  std::int64_t album_id = 0;
  std::int64_t cull_run_id = 0;
};

struct KeyfacesJobInput {
  CullEventSink events;
  db::SharedDb db;
  std::filesystem::path app_data_dir;
  std::int64_t album_id = 0;
  std::int64_t cull_run_id = 0;
  std::int64_t keyfaces_job_id = 0;
  std::stop_token cancel;  // the cull job's cancel flag
};

struct CullPhases {
  std::function<Result<FeatureOutcome>(const FeaturesPhaseInput&)> features;
  std::function<db::DbStatus(const GroupingPhaseInput&)> grouping;
  std::function<db::DbStatus(const ScoringPhaseInput&)> scoring;
  std::function<Result<XmpPhaseOutcome>(const XmpPhaseInput&)> xmp;
  std::function<std::optional<std::int64_t>(const db::SharedDb& db, std::int64_t album_id,
                                            std::int64_t cull_run_id, std::stop_token cancel)>
      prepare_keyfaces;
  std::function<void(const KeyfacesJobInput&)> run_keyfaces;
  std::function<GazeModel(const std::filesystem::path& app_data_dir)> load_gaze;
};

// The program's phases.
CullPhases standard_cull_phases();

}  // namespace lumvane::cull

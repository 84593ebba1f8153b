/*
 * Builds the program's CullPhases. Features, grouping, scoring and xmp are wired to their store
 * and pipeline functions. Key faces and gaze get functions that only log and answer none or null,
 * so a run still reaches 'completed' without them.
 */
#include "cull/run/cull_phases.h"

#include "base/debug_log.h"
#include "cull/features/feature_pipeline.h"
#include "cull/grouping/grouping_store.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/jobs/job_store_cull_runs.h"
#include "cull/results/cull_results_writer.h"
#include "cull/results/run_sidecars.h"

namespace lumvane::cull {

namespace {

// Answering none tells the runner that no key-faces job is to run.
std::optional<std::int64_t> keyfaces_not_built(const db::SharedDb&, std::int64_t, std::int64_t, std::stop_token) {
  base::push_debug_log("[cull] key-faces job skipped: key faces are not part of this build");
  return std::nullopt;
}

// A null model makes the run report gazeLoaded false and go on without gaze.
GazeModel gaze_not_built(const std::filesystem::path&) {
  base::push_debug_log(std::string("[models] ") + kGazeModelName +
                       " load skipped: the gaze model is not part of this build");
  return nullptr;
}

}  // namespace

CullPhases standard_cull_phases() {
  CullPhases phases;
  phases.features = &run_feature_pipeline;
  phases.grouping = [](const GroupingPhaseInput& in) {
    return write_scene_groups(in.db, in.cull_run_id, in.album_id, in.embeddings, in.models.scene.registry_id,
                              in.distance_threshold, in.exposure);
  };
  phases.scoring = [](const ScoringPhaseInput& in) {
    return write_cull_results(in.db, in.cull_run_id, in.album_id, in.photography_type, in.exposure);
  };
  phases.xmp = [](const XmpPhaseInput& in) { return write_xmp_for_run(in.db, in.album_id, in.cull_run_id); };
  phases.prepare_keyfaces = &keyfaces_not_built;
  // Never reached while prepare_keyfaces always answers none.
  phases.run_keyfaces = [](const KeyfacesJobInput&) {};
  phases.load_gaze = &gaze_not_built;
  return phases;
}

}  // namespace lumvane::cull

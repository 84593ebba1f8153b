/*
 * Builds the table of phase functions that a cull run calls. Grouping, scoring and XMP pass each
 * phase's input on to their store writers. Features, key faces and gaze are placeholders: they
 * analyse nothing and log that they were skipped, though the features phase still honours a
 * cancel.
 */
#include "cull/cull_phases.h"

#include "base/debug_log.h"
#include "cull/cull_results_writer.h"
#include "cull/grouping_store.h"
#include "cull/job_store_cull_jobs.h"
#include "cull/job_store_cull_runs.h"
#include "cull/run_sidecars.h"

namespace lumvane::cull {

namespace {

// Until feature extraction is built in: no photo is analysed, but a cancel
// request is honoured as the real phase honours it.
Result<FeatureOutcome> features_not_built(const FeaturesPhaseInput& in) {
  // The stop token is checked first, and the catalogue's cancel flag is read only when no stop was
  // asked for. A failed read counts as not cancelled.
  bool cancelled = in.cancel.stop_requested();
  if (!cancelled) {
    auto requested = is_cull_cancel_requested(in.db, in.job_id);
    cancelled = requested && *requested;
  }
  if (cancelled) {
    // The job and the run are marked cancelled together. If that fails, its error is returned and
    // no progress is sent.
    if (auto s = mark_cull_cancelled(in.db, in.job_id, in.cull_run_id); !s) return s.error().to_error();
    emit_cull_progress(in.progress, "cancelled", 0, in.progress.total, kCullCancelled);
    // No photos analysed, and the cancelled flag set.
    return FeatureOutcome{0, true};
  }
  base::push_debug_log("[cull] features skipped: feature extraction is not part of this build");
  return FeatureOutcome{0, false};
}

std::optional<std::int64_t> keyfaces_not_built(const db::SharedDb&, std::int64_t, std::int64_t, std::stop_token) {
  base::push_debug_log("[cull] key-faces job skipped: key faces are not part of this build");
  // No key-faces job id comes back, so there is no job to run.
  return std::nullopt;
}

GazeModel gaze_not_built(const std::filesystem::path&) {
  base::push_debug_log(std::string("[models] ") + kGazeModelName +
                       " load skipped: the gaze model is not part of this build");
  // A null GazeModel stands for no loaded model.
  return nullptr;
}

}  // namespace

CullPhases standard_cull_phases() {
  CullPhases phases;
  phases.features = &features_not_built;
  // Each lambda unpacks its phase input into one writer call and passes the writer's result back
  // unchanged.
  phases.grouping = [](const GroupingPhaseInput& in) {
    return write_scene_groups(in.db, in.cull_run_id, in.album_id, in.embeddings, in.models.scene.registry_id,
                              in.distance_threshold, in.exposure);
  };
  phases.scoring = [](const ScoringPhaseInput& in) {
    return write_cull_results(in.db, in.cull_run_id, in.album_id, in.photography_type, in.exposure);
  };
  phases.xmp = [](const XmpPhaseInput& in) { return write_xmp_for_run(in.db, in.album_id, in.cull_run_id); };
  phases.prepare_keyfaces = &keyfaces_not_built;
  phases.run_keyfaces = [](const KeyfacesJobInput&) {};
  phases.load_gaze = &gaze_not_built;
  return phases;
}

}  // namespace lumvane::cull

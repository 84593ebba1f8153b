/*
 * Runs every model ensure step in a fixed order under one process-wide lock and emits a progress
 * event before each step. Scene, object and face pack failures stop the run at once, while
 * landmarker, expression and gaze failures are only logged. The required-file check runs last, and
 * the bootstrap-ready flag is set only when it passes.
 */
#include "cull/models/model_set.h"

#include "base/debug_log.h"
#include "base/poison_lock.h"
#include "cull/models/face_pack.h"
#include "cull/models/model_ensure.h"
#include "cull/models/model_paths.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

// Held for the whole of ensure_all_models; a poisoned state makes later runs fail at once.
base::PoisonMutex g_ensure_lock;

void emit_step(const ModelsEventSink& sink, float fraction, const char* message) {
  // Every step uses the "download" phase and is not marked done.
  emit_models_progress(sink, "download", message, fraction, false, std::nullopt);
}

Status ensure_aliased(const ModelStoreConfig& config, const fs::path& app_data_dir, const char* label) {
  // A label absent from the manifest fails before any disk or network work.
  auto spec = config.spec_for(label);
  if (!spec) return spec.status();
  return seed_or_download_models(config, app_data_dir, *spec).status();
}

void log_optional_failure(const std::string& what, const Status& s) {
  if (!s) base::push_debug_log("[models] " + what + " ensure skipped/failed: " + s.message());
}

}  // namespace

Status check_required_models(const fs::path& app_data_dir) {
  for (const char* key : {"scene", "object", "detector", "recognition"}) {
    auto alias = lookup_model_alias(key);
    // All four keys are in the alias table, so this skip is not taken.
    if (!alias) continue;
    fs::path path = model_alias_path(models_dir(app_data_dir), *alias);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
      return Error{std::string("required model missing after ensure: ") + key + " (" + path.string() + ")"};
  }
  return Status::ok();
}

Status ensure_all_models(const ModelStoreConfig& config, const fs::path& app_data_dir, const ModelsEventSink& sink) {
  base::PoisonGuard guard(g_ensure_lock);
  if (guard.poisoned()) return Error{"poisoned lock: another task failed inside"};

  emit_step(sink, 0.05f, "Preparing AI models\u2026");
  emit_step(sink, 0.15f, "Preparing scene assets\u2026");
  if (Status s = ensure_aliased(config, app_data_dir, kSceneLabel); !s) return s;
  emit_step(sink, 0.30f, "Preparing object assets\u2026");
  if (Status s = ensure_aliased(config, app_data_dir, kObjectLabel); !s) return s;
  emit_step(sink, 0.45f, "Preparing face pack\u2026");
  if (Status s = ensure_face_pack(config, app_data_dir); !s) return s;
  emit_step(sink, 0.55f, "Preparing landmarker\u2026");
  log_optional_failure(kLandmarkerLabel, ensure_aliased(config, app_data_dir, kLandmarkerLabel));
  emit_step(sink, 0.70f, "Preparing expression\u2026");
  log_optional_failure("expression", ensure_expression_model(config, app_data_dir));
  emit_step(sink, 0.78f, "Preparing gaze\u2026");
  log_optional_failure(kGazeLabel, ensure_aliased(config, app_data_dir, kGazeLabel));
  // Confirms on disk that the required files exist, whatever the ensure steps reported.
  if (Status s = check_required_models(app_data_dir); !s) return s;
  // Reached only when every required step and the check have succeeded.
  set_models_bootstrap_ready(true);
  return Status::ok();
}

}  // namespace lumvane::models

// Ensuring the whole model set before anything is loaded: the roles in a
// fixed order with "models://progress" before each, the required models
// checked at the end, then the models-ready flag set.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "cull/models/bootstrap_state.h"
#include "cull/models/model_store_config.h"

namespace lumvane::models {

// Runs the eight steps under the process-wide ensure lock (two runs never
// interleave). The scene, object and face pack steps and the final check end
// the run with their error; the landmarker, expression and gaze steps are
// optional and only logged. Blocks the calling thread.
Status ensure_all_models(const ModelStoreConfig& config, const std::filesystem::path& app_data_dir,
                         const ModelsEventSink& sink);

// Each required model (scene, object, face detector, face recognition) is a
// regular file at its alias path, else "required model missing after
// ensure: KEY (PATH)".
Status check_required_models(const std::filesystem::path& app_data_dir);

}  // namespace lumvane::models

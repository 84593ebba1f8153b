#include "cull/models/model_bootstrap.h"

#include <mutex>

#include "base/debug_log.h"
#include "cull/models/bootstrap_state.h"

namespace lumvane::models {

void start_models_bootstrap(const shell::AppHandle&, const std::filesystem::path&, const db::SharedDb&) {
  static std::once_flag started;
  std::call_once(started, [] {
    set_models_bootstrap_ready(false);
    set_models_bootstrap_finished(false);
    set_models_last_error(std::nullopt);
    // Every file of an empty model registry is present and verified.
    base::push_debug_log("[models] this build has no model store: no AI models are prepared");
    set_models_bootstrap_ready(true);
    set_models_bootstrap_finished(true);
  });
}

}  // namespace lumvane::models

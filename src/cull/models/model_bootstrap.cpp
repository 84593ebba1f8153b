#include "cull/models/model_bootstrap.h"

namespace lumvane::models {

void start_models_bootstrap(const shell::AppHandle&, const std::filesystem::path&, const db::SharedDb&) {}

}  // namespace lumvane::models

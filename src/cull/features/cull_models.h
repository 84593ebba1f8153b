// The loaded models a cull run uses, with what the start and the runner read
// of them: each slot's name, registry id and capabilities.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "cull/models/model_capabilities.h"
#include "db/shared_db.h"

namespace lumvane::models {
struct ActiveModelBundle;
}

namespace lumvane::cull {

struct CullModelSlot {
  std::string name;  // the face slot's pack name, the others' model names
  std::int64_t registry_id = 0;
  models::ModelCapabilities capabilities;
};

// The bundle is shared with everything else that uses the loaded models; a
// run holds its own reference for as long as it runs.
struct CullModels {
  std::shared_ptr<const models::ActiveModelBundle> bundle;
  CullModelSlot scene;
  std::optional<CullModelSlot> face;
  std::optional<CullModelSlot> object;
};

// The names, registry ids and capabilities of a loaded bundle, holding a
// copy of it (the copy shares the models).
CullModels describe_model_bundle(const models::ActiveModelBundle& bundle);

// The program's source: the preloaded bundle with face and object slots
// (models::active_model_bundle), or its error text.
Result<CullModels> load_cull_models(const db::SharedDb& db, const std::filesystem::path& app_data_dir);

// Gives the models for a new run (the preloaded bundle when there is one), or
// the loader's error text, which the start answers unchanged. May block while
// models load.
using CullModelSource =
    std::function<Result<CullModels>(const db::SharedDb& db, const std::filesystem::path& app_data_dir)>;

}  // namespace lumvane::cull

// The expression model: two sessions of one model file used in turn, shared
// by every holder of the bundle. Loading it never fails a bundle: a missing
// or broken file leaves the expression slot empty.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cull/models/model_error.h"
#include "cull/models/ort_session.h"

namespace lumvane::models {

struct ExpressionSessionPool {
  std::array<std::shared_ptr<SharedSession>, 2> sessions;
  // Spreads runs over the two sessions.
  mutable std::atomic<std::uint32_t> next{0};
  // The sessions run on DirectML, which takes one crop per run.
  bool one_crop_per_run = false;
};

// Two sessions of the file, one after the other: backend providers on
// directml, otherwise the CPU alone. The first failure's ModelError; nothing
// is kept then.
ModelResult<std::shared_ptr<ExpressionSessionPool>> build_expression_session_pool(const std::filesystem::path& path);

struct ExpressionClassifier {
  std::shared_ptr<ExpressionSessionPool> pool;

  static std::string expression_model_id() { return "hsemotion_enet_b2_8"; }
};

using ExpressionModel = ExpressionClassifier;

// The pool of the model at expression_model_path, logged as
// "[models] expression ready id=..." or "[models] expression load skipped
// path=...: ERROR"; none on failure. Never fails.
std::shared_ptr<const ExpressionClassifier> load_expression_model(const std::filesystem::path& app_data_dir);

}  // namespace lumvane::models

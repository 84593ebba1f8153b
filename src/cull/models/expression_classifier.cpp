/*
 * Builds the expression model's two-session pool and wraps it in a classifier.
 * load_expression_model resolves the file path and calls build_expression_session_pool. Any
 * failure becomes a log line and a null result, so callers get either a ready model or none.
 */
#include "cull/models/expression_classifier.h"

#include "base/debug_log.h"
#include "cull/models/infer_backend.h"
#include "cull/models/model_paths.h"

namespace lumvane::models {

namespace fs = std::filesystem;

ModelResult<std::shared_ptr<ExpressionSessionPool>> build_expression_session_pool(const fs::path& path) {
  // DirectML selects the accelerated session mode; any other backend loads CPU-only sessions.
  const bool directml = infer_backend().backend == InferBackend::DirectMl;
  const SessionMode mode = directml ? SessionMode::Accelerated : SessionMode::CpuBasic;
  auto pool = std::make_shared<ExpressionSessionPool>();
  for (auto& slot : pool->sessions) {
    // Each slot loads the same file separately. The first failure returns its error, and the
    // partly filled pool is dropped.
    auto session = load_ort_session(path, mode, 0);
    if (!session) return session.error();
    slot = std::move(session).value();
  }
  // The flag comes from the same DirectML test that chose the session mode, so the sessions and
  // the flag always agree.
  pool->one_crop_per_run = directml;
  return pool;
}

std::shared_ptr<const ExpressionClassifier> load_expression_model(const fs::path& app_data_dir) {
  const fs::path path = expression_model_path(app_data_dir);
  auto pool = build_expression_session_pool(path);
  if (!pool) {
    base::push_debug_log("[models] expression load skipped path=" + path.string() + ": " + pool.error().text());
    return nullptr;
  }
  base::push_debug_log("[models] expression ready id=" + ExpressionClassifier::expression_model_id() +
                       " path=" + path.string());
  auto model = std::make_shared<ExpressionClassifier>();
  model->pool = std::move(pool).value();
  return model;
}

}  // namespace lumvane::models

// The scene slot's loader and its batch sizes.
#include <algorithm>

#include "cull/models/model_loaders.h"
#include "cull/models/model_paths.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kSceneInputSide = 224;

}  // namespace

SceneBatchPlan plan_scene_batch(const InferBackendChoice& choice, const BatchCapability& batch) {
  const bool cpu = choice.backend == InferBackend::Cpu;
  SceneBatchPlan plan;
  // CPU always requests 4; other backends clamp the hint to 1..16, so a hint of 0 becomes 1 and a
  // hint of 40 becomes 16.
  plan.requested = cpu ? 4 : std::clamp<std::uint32_t>(choice.scene_batch_hint, 1, 16);
  if (batch.dynamic) {
    plan.effective = plan.requested;
  } else {
    // A fixed batch uses the model's count, with a count of 0 or below read as 1, and is never
    // more than requested: a count of 8 with a request of 4 gives 4.
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(batch.count, 1));
    plan.effective = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, plan.requested));
  }
  // Last cap is 8 on CPU and 16 elsewhere; with a hint of 12 and a fixed count of 32, effective is
  // min(32, 12) = 12.
  plan.effective = std::min<std::uint32_t>(plan.effective, cpu ? 8 : 16);
  return plan;
}

// No backend probe: it only ever runs on a backend this platform never
// settles on.
Result<std::shared_ptr<const SceneModel>> load_scene_model(std::vector<ModelRegistryEntry> rows, fs::path app_data_dir) {
  // Only the first approved row with role "scene" is used; its id is recorded, but the file itself
  // comes from scene_model_path.
  auto row = std::find_if(rows.begin(), rows.end(), [](const ModelRegistryEntry& r) {
    return r.license == LicenseStatus::Approved && r.role == "scene";
  });
  if (row == rows.end()) return Error{"no approved scene ONNX model in registry"};

  auto session = load_ort_session(scene_model_path(app_data_dir), SessionMode::Accelerated, 0);
  if (!session) return Error{session.error().text()};

  auto model = std::make_shared<SceneModel>();
  model->session = std::move(session).value();
  model->batch_capability = model->session->batch;
  // The plan uses the backend reported by infer_backend(), not this session; requested becomes
  // backend_target and effective becomes effective_batch.
  const SceneBatchPlan plan = plan_scene_batch(infer_backend(), model->batch_capability);
  model->effective_batch = plan.effective;
  model->backend_target = plan.requested;
  // The input side is read from session dimension 2, with kSceneInputSide passed to
  // session_input_dim.
  model->preprocess = {"RGB", "imagenet", "NCHW", "f32", "1", plan.effective,
                       session_input_dim(*model->session, 2, kSceneInputSide)};
  model->registry_id = row->id;
  model->capabilities.embed = true;
  return std::shared_ptr<const SceneModel>(std::move(model));
}

}  // namespace lumvane::models

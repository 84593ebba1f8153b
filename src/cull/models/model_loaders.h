// The slot loaders that fill an ActiveModelBundle, one per model role. Each
// owns its inputs (its own copy of the registry rows), runs on its own
// preload worker and reads model files at their fixed places. Only the scene
// loader can fail; the others log their problem and leave the slot empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cull/models/expression_classifier.h"
#include "cull/models/face_backend.h"
#include "cull/models/infer_backend.h"
#include "cull/models/model_registry.h"
#include "cull/models/object_detector_model.h"
#include "cull/models/scene_model.h"

namespace lumvane::models {

// The four slots of a bundle, in the order their loaders are made and read.
enum class ModelSlot { Scene, Face, Object, Expression };

// The scene model's batch sizes: what the backend aims at, and what one run
// takes at most given the model's batch dimension.
struct SceneBatchPlan {
  std::uint32_t requested = 1;
  std::uint32_t effective = 1;
};

// cpu: requested 4; other backends: the batch hint clamped to 1..16.
// Effective: requested for a dynamic batch, min(max(n, 1), requested) for
// Fixed(n); then at most 8 on the cpu and 16 elsewhere. Pure.
SceneBatchPlan plan_scene_batch(const InferBackendChoice& choice, const BatchCapability& batch);

// The first approved row with role "scene" loaded from scene_model_path:
// "no approved scene ONNX model in registry" without such a row, else the
// session's ModelError text.
Result<std::shared_ptr<const SceneModel>> load_scene_model(std::vector<ModelRegistryEntry> rows,
                                                           std::filesystem::path app_data_dir);

// The first approved "object" row's model, or none (not wanted, no row, or a
// failed session; the last two are logged).
std::shared_ptr<const ObjectDetectorModel> load_object_model(std::vector<ModelRegistryEntry> rows,
                                                             std::filesystem::path app_data_dir, bool want_object);

// Which face backend LUMVANE_FACE_BACKEND asks for: "mediapipe" and
// "landmarker" (any case) the landmarker backend; anything else, or unset,
// the face pack backend.
enum class FaceBackendKind { FacePack, Landmarker };
FaceBackendKind face_backend_kind_from(const std::optional<std::string>& env_value);

// Among the approved "face" rows (names compared ignoring ASCII case): the
// first named "facepack", else the first named "buffalo_m", else the first.
// None when there is no approved face row.
std::optional<ModelRegistryEntry> choose_face_row(const std::vector<ModelRegistryEntry>& rows);

// The face backend of the chosen row, or none (not wanted, no row, or the
// face pack's detector or a session failed, logged as "[models] face load
// failed registry=..."). The landmarker backend, when asked for, falls back
// to the face pack backend if it cannot be built.
std::shared_ptr<const FaceBackend> load_face_backend(std::vector<ModelRegistryEntry> rows,
                                                     std::filesystem::path app_data_dir, bool want_face);

// load_expression_model's result. Never fails.
std::shared_ptr<const ExpressionClassifier> load_expression_slot(std::filesystem::path app_data_dir);

// models/ joined with the detector alias's folder (models/facepack).
std::filesystem::path face_pack_dir(const std::filesystem::path& app_data_dir);

}  // namespace lumvane::models

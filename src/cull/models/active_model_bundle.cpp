/*
 * Loads the models a cull uses and keeps one full set in a process-wide cell.
 * preload_active_model_bundle waits for the model files, reads the registry, runs the four slot
 * loaders and folds their results into a bundle. It then rejects a set that lacks a wanted face or
 * object model with an approved row, and warms the rest up. active_model_bundle hands out a copy
 * of the cell when both face and object are wanted and otherwise loads; only full loads reach the
 * cell.
 */
#include "cull/models/active_model_bundle.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <type_traits>
#include <variant>

#include "base/debug_log.h"
#include "cull/models/bootstrap_state.h"
#include "cull/models/infer_backend.h"
#include "cull/models/model_loaders.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kModelsReadyWait{120000};

// The preloaded-bundle cell. Its lock is held only to copy, store or clear.
std::mutex g_cell_mu;
// Filled only by loads with both face and object wanted, so a partial set is never handed to a
// caller asking for the full one.
std::optional<ActiveModelBundle> g_cell;  // guarded by g_cell_mu

void store_in_cell(const ActiveModelBundle& bundle) {
  std::lock_guard lock(g_cell_mu);
  g_cell = bundle;
}

bool has_approved(const std::vector<ModelRegistryEntry>& rows, const char* role) {
  return std::any_of(rows.begin(), rows.end(), [role](const ModelRegistryEntry& r) {
    return r.license == LicenseStatus::Approved && r.role == role;
  });
}

// Each loader captures rows and the path by value, so it owns copies and stays valid on whatever
// thread run_preload_scope uses. The push order Scene, Face, Object, Expression is the order
// bundle_from_slot_results reads, which decides whose error wins.
std::vector<SlotLoader> make_slot_loaders(const std::vector<ModelRegistryEntry>& rows, const fs::path& app_data_dir,
                                          bool want_face, bool want_object) {
  std::vector<SlotLoader> loaders;
  loaders.push_back({ModelSlot::Scene, [rows, app_data_dir]() -> Result<SlotContent> {
                       auto scene = load_scene_model(rows, app_data_dir);
                       if (!scene) return scene.error();
                       return SlotContent(std::move(scene).value());
                     }});
  loaders.push_back({ModelSlot::Face, [rows, app_data_dir, want_face]() -> Result<SlotContent> {
                       return SlotContent(load_face_backend(rows, app_data_dir, want_face));
                     }});
  loaders.push_back({ModelSlot::Object, [rows, app_data_dir, want_object]() -> Result<SlotContent> {
                       return SlotContent(load_object_model(rows, app_data_dir, want_object));
                     }});
  loaders.push_back({ModelSlot::Expression, [app_data_dir]() -> Result<SlotContent> {
                       return SlotContent(load_expression_slot(app_data_dir));
                     }});
  return loaders;
}

}  // namespace

Result<ActiveModelBundle> bundle_from_slot_results(std::vector<Result<SlotContent>> results) {
  ActiveModelBundle bundle;
  for (auto& result : results) {
    // The first failed slot in vector order ends the fold; the results after it are dropped
    // unread.
    if (!result) return result.error();
    std::visit(
        [&bundle](auto&& content) {
          using T = std::decay_t<decltype(content)>;
          if constexpr (std::is_same_v<T, std::shared_ptr<const SceneModel>>) bundle.scene = content;
          if constexpr (std::is_same_v<T, std::shared_ptr<const FaceBackend>>) bundle.face = content;
          if constexpr (std::is_same_v<T, std::shared_ptr<const ObjectDetectorModel>>) bundle.object = content;
          if constexpr (std::is_same_v<T, std::shared_ptr<const ExpressionClassifier>>) bundle.expression = content;
        },
        *result);
  }
  // Scene is the only required slot; this check is what keeps scene non-null in every bundle
  // returned.
  if (!bundle.scene) return Error{"no approved scene ONNX model in registry"};
  return bundle;
}

std::optional<std::string> required_slot_missing(const ActiveModelBundle& bundle,
                                                 const std::vector<ModelRegistryEntry>& rows, bool want_face,
                                                 bool want_object) {
  // Example: want_face set, an approved face row, no face backend loaded, want_object clear: only
  // face_missing is true, so the answer is "face". Without an approved face row, an empty face
  // slot is accepted.
  const bool face_missing = want_face && has_approved(rows, "face") && !bundle.face;
  const bool object_missing = want_object && has_approved(rows, "object") && !bundle.object;
  if (face_missing && object_missing) return "face+object";
  if (face_missing) return "face";
  if (object_missing) return "object";
  return std::nullopt;
}

Status warm_up_model_bundle(const ActiveModelBundle& bundle) {
  // Expects a loaded bundle: scene is dereferenced without a null check. The expression model gets
  // no warm-up.
  if (Status s = bundle.scene->warm_up_scene_model(); !s) return s;
  if (bundle.face) {
    if (auto s = bundle.face->warm_up(); !s) return s.error().to_error();
  }
  if (bundle.object) {
    if (Status s = bundle.object->warm_up_object_model(); !s) return s;
  }
  return Status::ok();
}

Result<ActiveModelBundle> preload_active_model_bundle(const db::SharedDb& db, const fs::path& app_data_dir,
                                                      bool want_face, bool want_object) {
  if (Status ready = wait_models_ready(kModelsReadyWait); !ready) return ready.error();
  auto rows = load_model_registry(db);
  if (!rows) return Error{rows.error().text()};
  (void)infer_backend();

  auto bundle = bundle_from_slot_results(run_preload_scope(make_slot_loaders(*rows, app_data_dir, want_face, want_object)));
  if (!bundle) return bundle;
  if (auto missing = required_slot_missing(*bundle, *rows, want_face, want_object)) {
    // The fresh bundle is dropped and the cell is emptied as well, so a later full request loads
    // again instead of reusing an earlier set.
    clear_preloaded_models();
    return Error{"model set incomplete: " + *missing + " model missing; ensure the models again"};
  }
  if (Status s = warm_up_model_bundle(*bundle); !s) return s.error();
  return bundle;
}

Status preload_models(const db::SharedDb& db, const fs::path& app_data_dir) {
  auto bundle = preload_active_model_bundle(db, app_data_dir, true, true);
  if (!bundle) return bundle.error();
  store_in_cell(*bundle);
  return Status::ok();
}

Result<ActiveModelBundle> active_model_bundle(const db::SharedDb& db, const fs::path& app_data_dir, bool want_face,
                                              bool want_object) {
  // Only a request for both face and object may use or fill the cell; for example, want_face set
  // with want_object clear always loads anew and stores nothing.
  const bool full = want_face && want_object;
  if (full) {
    if (auto cached = preloaded_model_bundle()) {
      base::push_debug_log("[models] using preloaded ActiveModelBundle");
      return *cached;
    }
  }
  auto bundle = preload_active_model_bundle(db, app_data_dir, want_face, want_object);
  // The cell lock is not held across the load, so two full callers on an empty cell may both load;
  // the later store replaces the earlier one, and both copies stay usable.
  if (bundle && full) store_in_cell(*bundle);
  return bundle;
}

void clear_preloaded_models() {
  std::lock_guard lock(g_cell_mu);
  g_cell.reset();
}

std::optional<ActiveModelBundle> preloaded_model_bundle() {
  std::lock_guard lock(g_cell_mu);
  return g_cell;
}

}  // namespace lumvane::models

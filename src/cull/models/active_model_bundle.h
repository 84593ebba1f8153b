// The loaded model set of a cull: the scene model (always there) and the
// optional face backend, object detector and expression model, shared by
// reference. One process-wide preloaded bundle sits in a cell that the
// model bootstrap fills at start, so the first cull need not wait for it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "base/result.h"
#include "cull/models/preload_scope.h"
#include "cull/models/expression_classifier.h"
#include "cull/models/face_backend.h"
#include "cull/models/object_detector_model.h"
#include "cull/models/scene_model.h"
#include "db/shared_db.h"

namespace lumvane::models {

// Copying a bundle copies the references, never the models; the models live
// until their last holder lets go. Every model is safe to use from several
// threads (each session serialises its own runs).
struct ActiveModelBundle {
  std::shared_ptr<const SceneModel> scene;                // never null in a loaded bundle
  std::shared_ptr<const FaceBackend> face;                // null: no face analysis
  std::shared_ptr<const ObjectDetectorModel> object;      // null: no object detection
  std::shared_ptr<const ExpressionClassifier> expression;  // null: no expressions

  bool has_face() const { return face != nullptr; }
  bool has_object() const { return object != nullptr; }
  bool has_expression() const { return expression != nullptr; }
};

// The bundle for a cull. With both flags set, a preloaded bundle is handed
// out as a copy (logged "[models] using preloaded ActiveModelBundle");
// otherwise one is loaded now, and a full load is kept in the cell for the
// next caller. Errors are the texts of preload_active_model_bundle.
// Thread-safe; the cell's lock is never held while loading.
Result<ActiveModelBundle> active_model_bundle(const db::SharedDb& db, const std::filesystem::path& app_data_dir,
                                              bool want_face, bool want_object);

// A fresh bundle: waits up to 120 s for the model files, reads the registry,
// runs the four loaders (two at a time), checks that a wanted face or object
// model with an approved row did load, and warms the models up. Never reads
// the cell; empties it when a wanted slot is missing. Errors: the readiness
// texts, the registry's "sqlite: ..." text, the scene loader's text,
// "preload worker panicked", "model set incomplete: NAME model missing;
// ensure the models again" (NAME "face", "object" or "face+object"), or a
// warm-up's text. Blocks the calling thread.
Result<ActiveModelBundle> preload_active_model_bundle(const db::SharedDb& db,
                                                      const std::filesystem::path& app_data_dir, bool want_face,
                                                      bool want_object);

// A full load put into the cell (replacing what it held). For the bootstrap.
Status preload_models(const db::SharedDb& db, const std::filesystem::path& app_data_dir);

// Empties the cell; bundles already handed out stay valid.
void clear_preloaded_models();

// A copy of the cell's bundle, if any.
std::optional<ActiveModelBundle> preloaded_model_bundle();

// The scene model's warm-up, then the face backend's and the object
// detector's when present; the first failure's text.
Status warm_up_model_bundle(const ActiveModelBundle& bundle);

// The loaders' results, read in slot order: the first error in that order
// wins, even when a later slot failed first in time.
Result<ActiveModelBundle> bundle_from_slot_results(std::vector<Result<SlotContent>> results);

// "face", "object" or "face+object" when a wanted slot is empty although the
// registry has an approved row for it; none when nothing is missing.
std::optional<std::string> required_slot_missing(const ActiveModelBundle& bundle,
                                                 const std::vector<ModelRegistryEntry>& rows, bool want_face,
                                                 bool want_object);

}  // namespace lumvane::models

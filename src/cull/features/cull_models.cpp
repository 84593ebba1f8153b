/*
 * Turns a loaded model bundle into the run's model description: each loaded slot's name, registry
 * id and capabilities, plus a shared copy of the bundle itself.
 */
#include "cull/features/cull_models.h"

#include "cull/models/active_model_bundle.h"

namespace lumvane::cull {

CullModels describe_model_bundle(const models::ActiveModelBundle& bundle) {
  CullModels m;
  // The bundle is copied into a new shared object. The scene slot is filled only when a scene
  // model is loaded; otherwise it keeps its empty defaults.
  m.bundle = std::make_shared<const models::ActiveModelBundle>(bundle);
  if (bundle.scene) {
    m.scene = {bundle.scene->model_name(), bundle.scene->model_registry_id(), bundle.scene->capabilities};
  }
  if (bundle.face) {
    m.face = CullModelSlot{bundle.face->pack_name(), bundle.face->model_registry_id(), bundle.face->capabilities()};
  }
  if (bundle.object) {
    m.object =
        CullModelSlot{bundle.object->model_name(), bundle.object->model_registry_id(), bundle.object->capabilities};
  }
  return m;
}

Result<CullModels> load_cull_models(const db::SharedDb& db, const std::filesystem::path& app_data_dir) {
  auto bundle = models::active_model_bundle(db, app_data_dir, true, true);
  // A loader error is passed back unchanged.
  if (!bundle) return bundle.error();
  return describe_model_bundle(*bundle);
}

}  // namespace lumvane::cull

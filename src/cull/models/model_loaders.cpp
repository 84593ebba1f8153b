// The object and expression slots' loaders.
#include "cull/models/model_loaders.h"

#include <algorithm>

#include "base/debug_log.h"
#include "cull/models/model_paths.h"

namespace lumvane::models {

namespace fs = std::filesystem;

// The row only gates loading and supplies registry_id; the file is always read from
// object_model_path, never from a path in the row.
std::shared_ptr<const ObjectDetectorModel> load_object_model(std::vector<ModelRegistryEntry> rows,
                                                             fs::path app_data_dir, bool want_object) {
  if (!want_object) return nullptr;
  auto row = std::find_if(rows.begin(), rows.end(), [](const ModelRegistryEntry& r) {
    return r.license == LicenseStatus::Approved && r.role == "object";
  });
  // Without an approved object row nothing is loaded, even when a file exists at
  // object_model_path.
  if (row == rows.end()) {
    base::push_debug_log("[models] object load skipped: no approved object model in registry");
    return nullptr;
  }
  const fs::path path = object_model_path(app_data_dir);
  auto session = load_ort_session(path, SessionMode::Accelerated, 0);
  if (!session) {
    base::push_debug_log("[models] object load failed registry=" + row->name + " path=" + path.string() + ": " +
                         session.error().text());
    return nullptr;
  }
  auto model = std::make_shared<ObjectDetectorModel>();
  model->session = std::move(session).value();
  model->registry_id = row->id;
  // Only detection is set; the other capability fields keep their defaults.
  model->capabilities.detection = true;
  return model;
}

// Takes app_data_dir by value so it matches the other slot loaders that run on their own workers.
std::shared_ptr<const ExpressionClassifier> load_expression_slot(fs::path app_data_dir) {
  return load_expression_model(app_data_dir);
}

}  // namespace lumvane::models

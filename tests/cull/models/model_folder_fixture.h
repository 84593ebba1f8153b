// An application data folder with small generated models at the places the
// loaders read, and registry rows to hand them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cull/models/model_paths.h"
#include "cull/models/model_registry.h"
#include "models_fixture.h"
#include "support/temp_dir.h"

namespace lumvane::models::testing_fixture {

class ModelFolder {
 public:
  const std::filesystem::path& app_data() const { return dir_.path(); }

  // Copies the generated model `file_name` to the installed path of `key`
  // ("scene", "object", "detector", "recognition", "landmarks", "landmarker").
  void place(const std::string& key, const std::string& file_name) const {
    copy_to(installed_model_path(app_data(), key), file_name);
  }
  void place_expression(const std::string& file_name) const { copy_to(expression_model_path(app_data()), file_name); }
  void remove(const std::string& key) const { std::filesystem::remove(installed_model_path(app_data(), key)); }

  // Every role a full bundle loads, each a small model that runs.
  void place_full_set() const {
    place("scene", "conv224.onnx");
    for (const char* key : {"object", "detector", "recognition", "landmarks"}) place(key, "pooled_any.onnx");
    place_expression("pooled_any.onnx");
  }

 private:
  static void copy_to(const std::filesystem::path& target, const std::string& file_name) {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(test_model(file_name), target, std::filesystem::copy_options::overwrite_existing);
  }

  lumvane::testing::TempDir dir_;
};

inline ModelRegistryEntry registry_row(std::int64_t id, std::string name, std::string role,
                                       LicenseStatus license = LicenseStatus::Approved) {
  ModelRegistryEntry row;
  row.id = id;
  row.name = std::move(name);
  row.role = std::move(role);
  row.version = "1";
  row.license = license;
  return row;
}

// Approved scene, face ("facepack") and object rows.
inline std::vector<ModelRegistryEntry> full_registry() {
  return {registry_row(1, "scene", "scene"), registry_row(2, "facepack", "face"), registry_row(3, "object", "object")};
}

}  // namespace lumvane::models::testing_fixture

/*
 * Maps model keys to their installed paths under the application data folder. Most helpers read
 * the alias table for a key's folder and stem and build models/FOLDER/STEM.model from it. Keys
 * missing from the table fall back to models/KEY/KEY.model. The expression model path is built
 * directly, without the table.
 */
#include "cull/models/model_paths.h"

#include <array>

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

struct AliasRow {
  const char* key;
  ModelAlias alias;
};

// The key equals the stem. The earlier flat names are the files' staging
// names, which earlier installations also kept directly in models/.
const std::array<AliasRow, 8>& alias_table() {
  // A function-local static, built on the first call and shared after that; the face pack roles
  // and segmentation use a folder other than their key.
  static const std::array<AliasRow, 8> table = {{
      {"scene", {"scene", "scene", "scene.onnx"}},
      {"object", {"object", "object", "object.onnx"}},
      {"landmarker", {"landmarker", "landmarker", "landmarker.task"}},
      {"gaze", {"gaze", "gaze", "gaze.onnx"}},
      {"detector", {"facepack", "detector", "detector.onnx"}},
      {"recognition", {"facepack", "recognition", "recognition.onnx"}},
      {"landmarks", {"facepack", "landmarks", "landmarks.onnx"}},
      {"segmentation", {"masking", "segmentation", "segmentation.onnx"}},
  }};
  return table;
}

}  // namespace

std::optional<ModelAlias> lookup_model_alias(const std::string& key) {
  for (const auto& row : alias_table())
    if (key == row.key) return row.alias;
  return std::nullopt;
}

fs::path model_alias_path(const fs::path& models, const ModelAlias& alias) {
  return models / alias.folder / (alias.stem + ".model");
}

std::optional<fs::path> existing_model_alias_path(const fs::path& dir, const std::string& key) {
  auto alias = lookup_model_alias(key);
  if (!alias) return std::nullopt;
  fs::path p = dir / (alias->stem + ".model");
  std::error_code ec;
  // is_regular_file follows symlinks, and any error reported through ec counts as absent.
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

fs::path models_dir(const fs::path& app_data_dir) { return app_data_dir / "models"; }

fs::path installed_model_path(const fs::path& app_data_dir, const std::string& key) {
  auto alias = lookup_model_alias(key);
  // For example, "expression" is not in the table and gives models/expression/expression.model.
  if (!alias) return models_dir(app_data_dir) / key / (key + ".model");
  return model_alias_path(models_dir(app_data_dir), *alias);
}

fs::path scene_model_path(const fs::path& a) { return installed_model_path(a, "scene"); }
fs::path object_model_path(const fs::path& a) { return installed_model_path(a, "object"); }
fs::path gaze_model_path(const fs::path& a) { return installed_model_path(a, "gaze"); }
fs::path landmarker_task_path(const fs::path& a) { return installed_model_path(a, "landmarker"); }

fs::path expression_model_path(const fs::path& app_data_dir) {
  return app_data_dir / "models" / "expression" / "enet_b2_8.onnx";
}

fs::path model_download_temp_path(const fs::path& app_data_dir) { return models_dir(app_data_dir) / ".download"; }

std::error_code remove_dir_if_present(const fs::path& path) {
  std::error_code ec;
  // symlink_status reports a link as itself, so a symlink to a folder is neither followed nor
  // removed; remove_all's error comes back in ec.
  if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
  return ec;
}

}  // namespace lumvane::models

// Where every model file lives under the application data folder: the alias
// table that gives each model role a folder and a file name, and the path
// helpers the ensure flows and the loaders share. Nothing here touches the
// network or reads a model file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace lumvane::models {

// One entry of the alias table: the file lives at models/FOLDER/STEM.model;
// earlier installations kept it flat as models/EARLIER.
struct ModelAlias {
  std::string folder;
  std::string stem;
  std::string earlier_flat_name;
};

// Exact, case-sensitive look-up; none for an unknown key.
std::optional<ModelAlias> lookup_model_alias(const std::string& key);

// models_dir/FOLDER/STEM.model.
std::filesystem::path model_alias_path(const std::filesystem::path& models_dir, const ModelAlias& alias);

// dir/STEM.model for a known key when that path is a regular file (the
// entry's own folder is not added); none otherwise, and none without touching
// the disk for an unknown key.
std::optional<std::filesystem::path> existing_model_alias_path(const std::filesystem::path& dir,
                                                               const std::string& key);

// app_data_dir/"models".
std::filesystem::path models_dir(const std::filesystem::path& app_data_dir);

// The installed path of each role, whether or not the file exists.
std::filesystem::path scene_model_path(const std::filesystem::path& app_data_dir);
std::filesystem::path object_model_path(const std::filesystem::path& app_data_dir);
std::filesystem::path gaze_model_path(const std::filesystem::path& app_data_dir);
std::filesystem::path landmarker_task_path(const std::filesystem::path& app_data_dir);
// models/expression/enet_b2_8.onnx (the expression model has no alias entry).
std::filesystem::path expression_model_path(const std::filesystem::path& app_data_dir);
// The installed path of an aliased key: models/FOLDER/STEM.model, or
// models/KEY/KEY.model for a key missing from the table.
std::filesystem::path installed_model_path(const std::filesystem::path& app_data_dir, const std::string& key);

// models/.download, where downloads and the unpacked face pack are staged.
std::filesystem::path model_download_temp_path(const std::filesystem::path& app_data_dir);

// Deletes the whole tree when `path` is a folder; otherwise does nothing.
std::error_code remove_dir_if_present(const std::filesystem::path& path);

}  // namespace lumvane::models

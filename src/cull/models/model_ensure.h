// The per-model ensure flows: each turns one file of the model table into a
// verified file on disk, reusing what is installed, then seeding from a
// developer build tree, then downloading from the model mirror. A file whose
// SHA-256 does not match the manifest is never installed. They block the
// calling thread and take no lock of their own.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "cull/models/model_manifest.h"
#include "cull/models/model_store_config.h"

namespace lumvane::models {

// Installs one aliased model file (scene, object, landmarker, gaze) and
// returns its alias path. The scene and object models may be seeded from the
// developer source folder (and the scene model from LUMVANE_DINO_ONNX); a
// seed is verified like a download.
Result<std::filesystem::path> seed_or_download_models(const ModelStoreConfig& config,
                                                      const std::filesystem::path& app_data_dir,
                                                      const ModelFileSpec& spec);

// Fetches a file that stays in the staging folder (the face pack archive) and
// returns its staging path; a kept copy that still verifies is reused.
Result<std::filesystem::path> ensure_downloaded_model(const ModelStoreConfig& config,
                                                      const std::filesystem::path& app_data_dir,
                                                      const ModelFileSpec& spec);

// Installs the segmentation model and returns its alias path; after a digest
// mismatch it downloads once more, never a third time.
Result<std::filesystem::path> ensure_model_file(const ModelStoreConfig& config,
                                                const std::filesystem::path& app_data_dir);

// Installs the expression model at expression_model_path.
Status ensure_expression_model(const ModelStoreConfig& config, const std::filesystem::path& app_data_dir);

// "digest mismatch for LABEL: expected E, got D".
std::string digest_mismatch_text(const std::string& label, const std::string& expected, const std::string& got);

}  // namespace lumvane::models

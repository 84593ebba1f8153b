// Everything the ensure flows need besides the application data folder: the
// model table, the mirror's address, the developer seed folder, download
// behaviour and the face pack's size limits. The program builds it once from
// the compiled manifest; tests build their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "cull/models/model_download.h"
#include "cull/models/model_manifest.h"

namespace lumvane::models {

// Caps on what unpacking the face pack may write, so a hostile archive
// cannot fill the disk whatever its headers claim.
struct FacePackLimits {
  uint64_t max_entry_bytes = uint64_t{1} << 30;
  uint64_t max_total_bytes = uint64_t{2} << 30;
};

struct ModelStoreConfig {
  ModelManifest manifest;
  std::string base_url;             // ends with '/'
  std::filesystem::path seed_dir;   // the developer source folder; empty: no seeding
  DownloadOptions download;
  FacePackLimits pack_limits;

  // base_url followed by the file's remote name.
  std::string url_for(const ModelFileSpec& spec) const { return base_url + spec.remote_name; }

  // The manifest's spec for `label`, or "the model manifest lists no file
  // for LABEL".
  Result<ModelFileSpec> spec_for(const std::string& label) const;
};

// The compiled manifest, its base address replaced by LUMVANE_MODEL_MIRROR
// when that is set, the build's source folder for seeding, real sleeping.
// An error only when the compiled manifest does not parse.
Result<ModelStoreConfig> default_model_store_config();

// A config for `manifest` served from `base_url` ('/' appended when missing),
// with the mirror host taken from the address.
ModelStoreConfig make_model_store_config(ModelManifest manifest, std::string base_url);

}  // namespace lumvane::models

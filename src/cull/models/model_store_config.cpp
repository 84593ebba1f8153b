/*
 * Builds the configuration the ensure flows read, either from the compiled manifest or from a
 * given manifest and address.
 */
#include "cull/models/model_store_config.h"

#include <cstdlib>

#include "base/http_download.h"

namespace lumvane::models {

Result<ModelFileSpec> ModelStoreConfig::spec_for(const std::string& label) const {
  // Returns a copy of the manifest's spec.
  if (const ModelFileSpec* spec = manifest.find(label)) return *spec;
  return Error{"the model manifest lists no file for " + label};
}

ModelStoreConfig make_model_store_config(ModelManifest manifest, std::string base_url) {
  ModelStoreConfig config;
  // An empty address becomes "/", and a base that lacks a trailing slash gains one, so url_for can
  // append a remote name directly.
  if (base_url.empty() || base_url.back() != '/') base_url += '/';
  config.download.mirror_host = base::url_host(base_url);
  if (config.download.mirror_host.empty()) config.download.mirror_host = "localhost";
  config.base_url = std::move(base_url);
  config.manifest = std::move(manifest);
  return config;
}

Result<ModelStoreConfig> default_model_store_config() {
  auto manifest = parse_model_manifest(compiled_model_manifest_text());
  if (!manifest) return manifest.error();
  std::string base = manifest->base_url;
  // An unset or empty variable keeps the manifest's base_url.
  if (const char* mirror = std::getenv("LUMVANE_MODEL_MIRROR"); mirror && *mirror) base = mirror;
  ModelStoreConfig config = make_model_store_config(std::move(*manifest), std::move(base));
  // Set from a build-time macro.
  config.seed_dir = LUMVANE_SOURCE_DIR;
  return config;
}

}  // namespace lumvane::models

/*
 * Offers newer versions found by a check under increasing handles, and installs one offer at a
 * time. check decodes the build's key, fetches the signed manifest and, when its version is newer,
 * stores the manifest in offers_ under the next rid. download_and_install copies that manifest out
 * and sets installing_ under the mutex, then installs without holding the lock. The lock is taken
 * again at the end to clear the flag and settle the offer.
 */
#include "shell/updater_plugin.h"

#include "base/debug_log.h"

namespace lumvane::shell {

Updater::Updater(UpdaterConfig config, SemanticVersion current, std::filesystem::path program)
    : config_(std::move(config)), current_(std::move(current)), program_(std::move(program)) {}

Result<nlohmann::ordered_json> Updater::check() {
  auto key = decode_update_public_key(config_.pubkey);
  if (!key) return key.error();
  const std::string endpoint = update_endpoint(config_);
  auto manifest = fetch_update_manifest(endpoint, *key);
  if (!manifest) return manifest.error();
  // When the version is not newer, the result is JSON null rather than an error, and the log
  // records what the endpoint offered.
  if (!is_newer_version(manifest->version, current_)) {
    base::push_debug_log("[updater] " + endpoint + " offers " + manifest->version.text + ": up to date");
    return nlohmann::ordered_json(nullptr);
  }
  nlohmann::ordered_json offer = {
      {"rid", 0},
      {"currentVersion", current_.text},
      {"version", manifest->version.text},
      {"date", manifest->date ? nlohmann::ordered_json(*manifest->date) : nlohmann::ordered_json(nullptr)},
      {"body", manifest->notes ? nlohmann::ordered_json(*manifest->notes) : nlohmann::ordered_json(nullptr)},
  };
  // Fetching happens without the lock; only taking a handle and storing the offer are guarded, so
  // two checks get distinct rids, such as 1 then 2.
  std::lock_guard lock(mu_);
  const std::int64_t rid = next_rid_++;
  offers_.emplace(rid, std::move(*manifest));
  offer["rid"] = rid;
  return offer;
}

Status Updater::download_and_install(std::int64_t rid, const InstallProgressSink& progress) {
  UpdateManifest manifest;
  {
    std::lock_guard lock(mu_);
    auto offer = offers_.find(rid);
    if (offer == offers_.end()) return Error{"no update is offered under handle " + std::to_string(rid)};
    if (installing_) return Error{"an update is already being installed"};
    // The manifest is copied, so the installation keeps working on its own copy after the lock is
    // released.
    manifest = offer->second;
    installing_ = true;
  }
  // The mark is cleared whatever happens below.
  Status result;
  // Layout and key errors and thrown exceptions all end up in result, so the code below always
  // runs and clears installing_.
  try {
    auto layout = find_install_layout(program_);
    auto key = decode_update_public_key(config_.pubkey);
    if (!layout) result = layout.error();
    else if (!key) result = key.error();
    else result = install_update(*layout, manifest, *key, progress);
  } catch (const std::exception& e) {
    result = Error{std::string("the update could not be installed: ") + e.what()};
  }
  std::lock_guard lock(mu_);
  installing_ = false;
  // Only a successful install drops the offer, so a failed one can be retried under the same rid.
  if (result) offers_.erase(rid);
  return result;
}

}  // namespace lumvane::shell

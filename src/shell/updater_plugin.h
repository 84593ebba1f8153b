// The self-update plug-in ("updater"): a check offers the manifest's newer
// version under a handle; installing a handle downloads, verifies and
// installs it into the layout the program runs from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/update_install.h"
#include "shell/update_manifest.h"

namespace lumvane::shell {

class Updater {
 public:
  // `program`: the running program's resolved path (its folder tells the
  // install layout).
  Updater(UpdaterConfig config, SemanticVersion current, std::filesystem::path program);

  // Fetches and checks the manifest: null when it offers no newer version,
  // else {"rid", "currentVersion", "version", "date", "body"}. Thread-safe.
  Result<nlohmann::ordered_json> check();

  // Installs the update that check() offered as `rid`, sending progress to
  // `progress`; one installation at a time. Thread-safe.
  Status download_and_install(std::int64_t rid, const InstallProgressSink& progress);

 private:
  const UpdaterConfig config_;
  const SemanticVersion current_;
  const std::filesystem::path program_;

  std::mutex mu_;
  // Guarded by mu_.
  std::map<std::int64_t, UpdateManifest> offers_;
  std::int64_t next_rid_ = 1;
  bool installing_ = false;
};

}  // namespace lumvane::shell

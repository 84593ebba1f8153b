// Installing an update into the layout the program runs from: the package
// is streamed to a temporary file beside the version folders, checked
// (size, then minisign signature and trusted comment), unpacked into a
// temporary folder that is renamed to the new version, and `current` is
// switched to it by renaming a new link over it. The previous version
// stays; older ones go.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/install_layout.h"
#include "shell/update_manifest.h"
#include "shell/update_signature.h"

namespace lumvane::shell {

// Receives the installation's progress messages, in order:
// {"event":"Started","data":{"contentLength":n}}, one
// {"event":"Progress","data":{"chunkLength":n}} per chunk received, then
// {"event":"Finished"} once the whole package is in.
using InstallProgressSink = std::function<void(const nlohmann::ordered_json& message)>;

// Installs `manifest`'s package. On failure `current` is unchanged and the
// temporary files are gone; system failures read "... (os error N)".
// Not to be run twice at once on one layout.
Status install_update(const InstallLayout& layout, const UpdateManifest& manifest, const UpdatePublicKey& key,
                      const InstallProgressSink& progress);

}  // namespace lumvane::shell

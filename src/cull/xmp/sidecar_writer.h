// The one writer of XMP sidecars: ratings, labels, titles, keywords and
// develop settings from culls, commands, the agent and edit sessions.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "cull/xmp/sidecar_patch.h"

namespace lumvane::cull {

// A sidecar larger than this is never read for editing.
inline constexpr std::uintmax_t kMaxSidecarBytes = 64ULL * 1024 * 1024;

// Holds the process-wide lock of one sidecar path for a read-modify-write,
// so two writers never lose each other's edits. Writers of other paths do
// not wait. Never hold two at once.
class SidecarPathLock {
 public:
  explicit SidecarPathLock(const std::filesystem::path& sidecar);
  ~SidecarPathLock();
  SidecarPathLock(const SidecarPathLock&) = delete;
  SidecarPathLock& operator=(const SidecarPathLock&) = delete;

 private:
  std::string key_;
  std::shared_ptr<std::mutex> mutex_;
};

// The mode a rewritten sidecar gets: that of the file it replaces, else
// rw-r--r--.
mode_t sidecar_file_mode(const std::filesystem::path& target);

// Writes `patch` into the sidecar of `photo` at sidecar_path_for(photo): a
// new packet when no sidecar (or only white space) exists, else the
// existing text (found by find_existing_sidecar) with only the patched
// properties changed. A patch without work touches no file. The file is
// replaced through a synced temporary file in the same folder. Fails with
// the system's error text, or, leaving the sidecar untouched, for a sidecar
// that is not UTF-8, larger than kMaxSidecarBytes, holds a DOCTYPE or whose
// markup is broken. Thread-safe; writes of one path are serialised.
Status patch_xmp_sidecar(const std::filesystem::path& photo, const SidecarPatch& patch);

}  // namespace lumvane::cull

// The delayed sidecar write of a settled preview: a short while after the
// user pauses, the session's sidecars get the settled settings, unless a
// newer settle, a flush, a save or a close of the session came first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_state.h"

namespace lumvane::manual_edit {

inline constexpr std::chrono::milliseconds kSidecarSyncDelay{300};

struct SidecarSyncJob {
  std::filesystem::path record_path;
  std::filesystem::path photo_path;
  DevelopAdjustments settings;  // a copy of the settled settings
  // The session's counter, and its value when this write was scheduled.
  std::shared_ptr<std::atomic<std::uint64_t>> generation;
  std::uint64_t ticket = 0;
  std::uint32_t image_width = 0;  // the session's base
  std::uint32_t image_height = 0;
  std::shared_ptr<SyncClock> clock;
};

// Waits kSidecarSyncDelay on the job's clock, then writes the edit record if
// the counter still holds the ticket. A stop request ends the wait early, so
// at exit a write that is still due is made at once instead of lost. Write
// failures are ignored: the next settle, flush or save writes again.
void sidecar_sync_worker(const SidecarSyncJob& job, std::stop_token stop);

}  // namespace lumvane::manual_edit

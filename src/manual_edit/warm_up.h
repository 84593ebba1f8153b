// The warm-up render of a newly opened edit session, on a thread of its own:
// the draft into the live RGBA frame (painted at once by the front-end), then
// the base into the preview JPEG and the crop view. Each stage runs only
// while the session is still open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_state.h"

namespace lumvane::manual_edit {

struct WarmUpJob {
  std::string session_id;
  std::filesystem::path live_path;
  std::filesystem::path preview_path;
  std::filesystem::path folder;  // the manual_edit folder; the crop view goes to its parent
  std::filesystem::path photo_path;
  std::int64_t album_id = 0;
  DevelopAdjustments adjustments;  // the session's starting settings
  std::shared_ptr<SessionTable> sessions;  // only to test that the session is open
  SharedImage draft;
  ImageIdentity draft_identity = 0;
  SharedImage base;
  ImageIdentity base_identity = 0;
  std::shared_ptr<SharedGpuSlot> gpu_slot;
  bool is_raw = false;
};

// Never holds the table and the GPU slot at once, and neither while masking,
// framing or writing. Failures are logged and end or skip their stage.
void warm_up_session(const WarmUpJob& job);

}  // namespace lumvane::manual_edit

// Opening, reading, flushing and closing edit sessions. Every operation takes
// the signed-in user: a session answers only the user who opened it, and any
// other user meets "Edit session not found". All are thread-safe and run on
// the caller's thread; opening starts the warm-up render in the background.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_decode.h"
#include "manual_edit/edit_state.h"

namespace lumvane::manual_edit {

inline constexpr std::uint32_t kDraftEdge = 960;

// The mask section of the photo's XMP sidecar as the front-end is told it.
enum class MaskSectionState { kAbsent, kPresentUnstamped, kOursMatch, kOursStampedMismatch };

// "absent", "presentUnstamped", "oursMatch", "oursStampedMismatch".
const char* mask_section_state_text(MaskSectionState state);

struct OpenedSession {
  std::string session_id;
  std::filesystem::path preview_path;
  std::filesystem::path rrdata_path;
  std::filesystem::path live_path;
  DevelopAdjustments adjustments;
  std::uint32_t live_width = 0;  // the draft's size
  std::uint32_t live_height = 0;
  MaskSectionState mask_section_state = MaskSectionState::kAbsent;
};

// Opens a session on the decoded photo with its stored settings (the edit
// record, else the defaults), copies the seed to the preview JPEG so the
// front-end has a first preview at once, and starts the warm-up render.
// Opening one photo twice gives two independent sessions. Error: the system's
// text when no random session id can be made.
// REQUIRES: the caller checked that the photo is the user's.
Result<OpenedSession> open_session(ManualEditState& state, std::int64_t user_id, std::int64_t album_id,
                                   std::int64_t photo_id, const std::filesystem::path& photo_path,
                                   EditDecode decoded);

// What shows the session's current render, and the settings it shows.
struct EditPreview {
  std::filesystem::path preview_path;  // whether or not it is written yet
  DevelopAdjustments adjustments;
  // Renders only: the width and height of a live RGBA frame at preview_path
  // (none for a preview JPEG), and the crop view when one was written.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> live_frame_size;
  std::optional<std::filesystem::path> crop_view;
};

// The session's preview path and current settings, whether or not the file is
// written yet. Error: kEditSessionNotFound.
Result<EditPreview> get_edit_preview(const ManualEditState& state, std::int64_t user_id,
                                     const std::string& session_id);

// Writes the edit record with the current settings and cancels any delayed
// sidecar write of the session. Errors: kEditSessionNotFound, or the
// record's write error (also logged).
Status flush_sidecar(const ManualEditState& state, std::int64_t user_id, const std::string& session_id);

// Flushes, removes the session and its live frame, zoom window and mask
// overlay files, and writes the crop view (or removes it when the settings
// neither crop nor rotate); the preview JPEG stays. An unknown id does
// nothing. Never fails.
void close_session(const ManualEditState& state, std::int64_t user_id, const std::string& session_id);

}  // namespace lumvane::manual_edit

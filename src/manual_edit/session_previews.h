// Rendering an open session while the user edits: new settings into the live
// RGBA frame (from the draft) or the preview JPEG (from the base), and the
// settled preview, whose sidecars follow a moment later. Thread-safe; each
// call renders on the caller's thread, taking turns on the GPU develop slot.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_session.h"
#include "manual_edit/edit_state.h"

namespace lumvane::manual_edit {

inline constexpr const char* kAdjustmentsNotObject = "adjustments must be a JSON object";

// Interactive renders the draft into the live frame and writes no sidecar;
// full renders the base into the preview JPEG (quality 90) and the crop view,
// then writes the sidecars.
enum class PreviewRender { kInteractive, kFull };

// Stores `adjustments` as they are (no merge with the defaults) before
// rendering, so a failed render keeps them. Errors: kAdjustmentsNotObject
// (nothing stored: a record that is not an object would put the defaults in
// the photo's sidecars), kEditSessionNotFound, or the write's error text.
Result<EditPreview> set_adjustments(const ManualEditState& state, std::int64_t user_id,
                                    const std::string& session_id, const DevelopAdjustments& adjustments,
                                    PreviewRender render);

// Renders the base with the current settings into the preview JPEG (quality
// 75) and the crop view, then schedules the delayed sidecar write on the
// state's workers. Errors: kEditSessionNotFound, or the write's error text
// (then nothing is scheduled).
Result<EditPreview> settle_preview(const ManualEditState& state, std::int64_t user_id,
                                   const std::string& session_id);

}  // namespace lumvane::manual_edit

/*
 * Saves and exports edit sessions. Each function copies what it needs from the session under the
 * session table lock and releases it, then does the develop and the file writes outside it. Save
 * develops the base under the GPU slot's mutex, frames it, then writes the preview before the
 * sidecar; export hands the photo and settings to the caller's writer along with a renderer
 * closure.
 */
#include "manual_edit/session_output.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "manual_edit/crop_geometry.h"
#include "manual_edit/develop.h"
#include "manual_edit/edit_record.h"
#include "manual_edit/edit_session_internal.h"
#include "manual_edit/preview_writers.h"

namespace lumvane::manual_edit {

nlohmann::ordered_json empty_translation_report() {
  nlohmann::ordered_json report;
  report["per_mask_notes"] = nlohmann::ordered_json::array();
  report["session_toasts"] = nlohmann::ordered_json::array();
  report["soft_cap_dropped"] = nlohmann::ordered_json::array();
  return report;
}

Result<SavedSession> save_session(const ManualEditState& state, std::int64_t user_id,
                                  const std::string& session_id) {
  SavedSession saved;
  DevelopAdjustments adjustments;
  SharedImage base;
  bool is_raw = false;
  {
    std::lock_guard lock(state.sessions->mu);
    EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
    if (!session) return Error{kEditSessionNotFound};
    // A delayed write scheduled earlier must not put older settings over these.
    session->sidecar_generation->fetch_add(1);
    saved.sidecar_path = session->rrdata_path;
    saved.preview_path = session->preview_path;
    adjustments = session->adjustments;
    // Copied out so the develop below runs without holding the table lock.
    base = session->base;
    is_raw = session->is_raw;
  }
  EditImage developed;
  {
    std::lock_guard gpu(state.gpu_slot->mu);
    // The base, not the draft, is developed at full quality, and no image identity is passed.
    developed =
        develop_image(state.gpu_slot->slot, *base, std::nullopt, RenderQuality::kFull, adjustments, is_raw).image;
  }
  // Framing runs after the GPU slot's mutex is released.
  const EditImage framed = apply_crop_geometry(developed, adjustments);
  if (Status written = write_jpeg_file(framed, saved.preview_path, kFullPreviewQuality); !written) {
    return written.error();
  }
  if (Status written = write_rrdata_sidecar(saved.sidecar_path, adjustments); !written) return written.error();
  // Save always answers the empty report.
  saved.translation_report = empty_translation_report();
  return saved;
}

Result<std::filesystem::path> export_session(const ManualEditState& state, std::int64_t user_id,
                                             const std::string& session_id, const SessionExportWrite& write) {
  std::filesystem::path photo_path;
  DevelopAdjustments adjustments;
  bool is_raw = false;
  {
    std::lock_guard lock(state.sessions->mu);
    const EditSession* session = find_session_locked(*state.sessions, user_id, session_id);
    if (!session) return Error{kEditSessionNotFound};
    photo_path = session->photo_path;
    adjustments = session->adjustments;
    is_raw = session->is_raw;
  }
  // The closure refers to the local adjustments by reference, so render can be called only while
  // export_session is still running.
  const SessionExportRender render = [slot = state.gpu_slot, &adjustments, is_raw](const thumbnails::RgbImage& image) {
    return render_edit_for_export(*slot, adjustments, image, is_raw);
  };
  return write(photo_path, adjustments, render);
}

}  // namespace lumvane::manual_edit

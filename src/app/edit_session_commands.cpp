/*
 * Connects the edit-session commands to the manual_edit layer. Opening checks that the user owns
 * the album photo, decodes it, opens a session and reports any crop view file that exists. Later
 * commands address that session by id and user and turn its previews, zoom windows, saves and
 * exports into replies. Export reads its own request record and rejects repeated keys nested in
 * its settings. It then renders through the session's own renderer.
 */
#include "app/edit_session_commands.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "app/app_state.h"
#include "app/export_commands.h"
#include "base/json_reader.h"
#include "export/edited_export.h"
#include "library/photo_access.h"
#include "manual_edit/discard_masks.h"
#include "manual_edit/edit_commands.h"
#include "manual_edit/edit_decode.h"
#include "manual_edit/edit_session.h"
#include "manual_edit/session_output.h"
#include "manual_edit/session_previews.h"
#include "manual_edit/session_zoom.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::app {

CommandReply open_edit_session_command(AppState& state, const SignedInUser& user,
                                       const manual_edit::OpenEditSessionRequest& request) {
  // Ownership is checked before any decode, so no file is read for a photo outside the user's
  // albums.
  if (Status owned = library::require_user_album_photo(state.db, user.id, request.album_id, request.photo_id,
                                                       request.file_path);
      !owned) {
    return owned.error();
  }
  auto decoded = manual_edit::decode_image_for_edit(state.preview_dir, request.album_id, request.file_path);
  if (!decoded) return decoded.error();
  // Copied before decoded is moved into the session.
  const bool is_raw = decoded->is_raw;
  auto opened = manual_edit::open_session(state.manual_edit, user.id, request.album_id, request.photo_id,
                                          request.file_path, std::move(*decoded));
  if (!opened) return opened.error();
  // Looked at after the open: the warm-up may write or remove it later.
  std::optional<std::filesystem::path> crop_view =
      thumbnails::preview_view_path(state.preview_dir, request.album_id, request.file_path);
  // The error_code overload keeps a filesystem error from throwing; any error or a non-file drops
  // the crop view from the reply.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*crop_view, ec)) crop_view.reset();
  return manual_edit::open_edit_session_response(*opened, is_raw, crop_view);
}

CommandReply get_edit_preview_command(AppState& state, const SignedInUser& user, const std::string& session_id) {
  auto preview = manual_edit::get_edit_preview(state.manual_edit, user.id, session_id);
  if (!preview) return preview.error();
  return manual_edit::edit_preview_response(*preview);
}

CommandReply flush_edit_sidecar_command(AppState& state, const SignedInUser& user,
                                        const manual_edit::FlushEditSidecarRequest& request) {
  return manual_edit::flush_sidecar(state.manual_edit, user.id, request.session_id);
}

CommandReply close_edit_session_command(AppState& state, const SignedInUser& user, const std::string& session_id) {
  // The outcome of close_session is not reported; the reply is null in every case.
  manual_edit::close_session(state.manual_edit, user.id, session_id);
  return nullptr;
}

CommandReply set_edit_adjustments_command(AppState& state, const SignedInUser& user,
                                          const manual_edit::SetAdjustmentsRequest& request) {
  // An interactive request asks for the interactive preview render; any other request asks for the
  // full render.
  auto preview = manual_edit::set_adjustments(
      state.manual_edit, user.id, request.session_id, request.adjustments,
      request.interactive ? manual_edit::PreviewRender::kInteractive : manual_edit::PreviewRender::kFull);
  if (!preview) return preview.error();
  return manual_edit::edit_preview_response(*preview);
}

CommandReply settle_edit_preview_command(AppState& state, const SignedInUser& user,
                                         const manual_edit::SettleEditPreviewRequest& request) {
  auto preview = manual_edit::settle_preview(state.manual_edit, user.id, request.session_id);
  if (!preview) return preview.error();
  return manual_edit::edit_preview_response(*preview);
}

CommandReply request_edit_zoom_window_command(AppState& state, const SignedInUser& user,
                                              const manual_edit::EditZoomWindowRequest& request) {
  // The rectangle is x, y, width and height in that order. max_edge is passed on unchanged to
  // bound the returned window.
  auto zoomed = manual_edit::zoom_window(state.manual_edit, user.id, request.session_id,
                                         {request.x, request.y, request.width, request.height}, request.max_edge);
  if (!zoomed) return zoomed.error();
  return manual_edit::edit_zoom_window_response(zoomed->window);
}

CommandReply save_edit_session_command(AppState& state, const SignedInUser& user,
                                       const manual_edit::SaveEditSessionRequest& request) {
  auto saved = manual_edit::save_session(state.manual_edit, user.id, request.session_id);
  if (!saved) return saved.error();
  return manual_edit::save_edit_session_response(*saved);
}

ExportEditSessionRequest read_export_edit_session_request(const nlohmann::json& v) {
  // Lists the accepted keys. In the array form, sessionId is value 0, settings is value 1 and
  // destinationDir is value 2.
  base::RecordFields fields(v, "ExportEditSessionRequest", {"sessionId", "settings", "destinationDir"});
  ExportEditSessionRequest r;
  r.session_id = fields.text("sessionId");
  r.settings = exporting::read_export_settings(fields.required("settings"));
  // An absent or null destinationDir leaves the field empty, and the export then writes beside the
  // photo.
  r.destination_dir = fields.optional_text("destinationDir");
  return r;
}

CommandReply export_edit_session_command(AppState& state, const shell::Payload& payload, const SignedInUser& user,
                                         const ExportEditSessionRequest& request) {
  // The dispatcher checks only the record's own keys. This checks inside the nested settings, at
  // key "settings" in the object form or at index "1" in the array form.
  if (auto dup = duplicate_in_export_settings(payload, "export_edit_session", {"settings", "1"})) return *dup;
  std::optional<std::filesystem::path> destination;
  if (request.destination_dir) destination = std::filesystem::path(*request.destination_dir);
  // export_session hands the callback the photo, its adjustments and a render function bound to
  // the session. The settings JSON given to the inner renderer is ignored; each image goes through
  // the session's render instead.
  auto written = manual_edit::export_session(
      state.manual_edit, user.id, request.session_id,
      [&](const std::filesystem::path& photo, const manual_edit::DevelopAdjustments& adjustments,
          const manual_edit::SessionExportRender& render) {
        return exporting::export_edited_photo(
            photo, adjustments, request.settings, destination,
            [&render](const nlohmann::json&, thumbnails::RgbImage image) { return to_rendered_edit(render(image)); });
      });
  if (!written) return written.error();
  return manual_edit::export_edit_session_response(*written);
}

CommandReply discard_lumvane_masks_command(AppState& state, const SignedInUser& user, const std::string& source_path) {
  // require_user_photo is checked by path alone, and the masks are discarded only when it
  // succeeds.
  if (Status owned = library::require_user_photo(state.db, user.id, source_path); !owned) return owned.error();
  return manual_edit::discard_lumvane_masks(source_path);
}

}  // namespace lumvane::app

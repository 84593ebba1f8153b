#include "app/edit_session_commands.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "app/app_state.h"
#include "library/photo_access.h"
#include "manual_edit/edit_commands.h"
#include "manual_edit/edit_decode.h"
#include "manual_edit/edit_session.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::app {

CommandReply open_edit_session_command(AppState& state, const SignedInUser& user,
                                       const manual_edit::OpenEditSessionRequest& request) {
  if (Status owned = library::require_user_album_photo(state.db, user.id, request.album_id, request.photo_id,
                                                       request.file_path);
      !owned) {
    return owned.error();
  }
  auto decoded = manual_edit::decode_image_for_edit(state.preview_dir, request.album_id, request.file_path);
  if (!decoded) return decoded.error();
  const bool is_raw = decoded->is_raw;
  auto opened = manual_edit::open_session(state.manual_edit, user.id, request.album_id, request.photo_id,
                                          request.file_path, std::move(*decoded));
  if (!opened) return opened.error();
  // Looked at after the open: the warm-up may write or remove it later.
  std::optional<std::filesystem::path> crop_view =
      thumbnails::preview_view_path(state.preview_dir, request.album_id, request.file_path);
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
  manual_edit::close_session(state.manual_edit, user.id, session_id);
  return nullptr;
}

}  // namespace lumvane::app

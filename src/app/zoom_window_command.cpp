/*
 * Serves the loupe's zoom window request. The photo must belong to one of the signed-in user's
 * albums before the thumbnails layer reads anything, and either failure returns that layer's error
 * unchanged.
 */
#include "app/zoom_window_command.h"

#include "app/app_state.h"
#include "library/photo_access.h"

namespace lumvane::app {

CommandReply request_zoom_window_command(AppState& state, const SignedInUser& user,
                                         const thumbnails::RequestZoomWindowRequest& request) {
  if (Status owned = library::require_user_album_photo(state.db, user.id, request.album_id, request.file_path);
      !owned) {
    return owned.error();
  }
  auto response = thumbnails::request_zoom_window(state.zoom_windows, state.preview_dir, request);
  if (!response) return response.error();
  return thumbnails::to_json(*response);
}

}  // namespace lumvane::app

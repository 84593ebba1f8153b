/*
 * Wraps the thumbnail queue and loupe preview commands around one access check built from the
 * state. The check requires a signed-in user, then requires every file path to be a photo in that
 * user's album. It stops at the first path that fails, and an empty path list passes once sign-in
 * succeeds.
 */
#include "app/preview_commands.h"

#include "app/app_state.h"
#include "auth/session.h"
#include "library/photo_access.h"

namespace lumvane::app {

thumbnails::PhotoAccessCheck photo_access_check(AppState& state) {
  return [&state](std::int64_t album_id, const std::vector<std::string>& file_paths) -> Status {
    auto user = auth::require_auth(state.sign_in);
    if (!user) return user.error();
    for (const std::string& path : file_paths) {
      if (Status owned = library::require_user_album_photo(state.db, user->id, album_id, path); !owned) return owned;
    }
    return Status::ok();
  };
}

CommandReply update_thumbnail_queue_command(AppState& state, const thumbnails::UpdateThumbnailQueueRequest& request) {
  return thumbnails::update_thumbnail_queue(state.thumbnails, photo_access_check(state), request);
}

CommandReply request_loupe_preview_command(AppState& state, const thumbnails::RequestLoupePreviewRequest& request) {
  return thumbnails::request_loupe_preview(state.loupe, state.preview_dir, photo_access_check(state), request);
}

}  // namespace lumvane::app

#include "app/zoom_window_command.h"

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/session.h"
#include "library/photo_access.h"
#include "thumbnails/zoom_window_request.h"

namespace lumvane::app {

CommandReply request_zoom_window_command(const CommandArgs& args) {
  AppState& state = args.state();
  const auto& request = args.record<thumbnails::RequestZoomWindowRequest>("request");
  auto user = auth::require_auth(state.sign_in);
  if (!user) return user.error();
  if (Status owned = library::require_user_album_photo(state.db, user->id, request.album_id, request.file_path);
      !owned) {
    return owned.error();
  }
  auto response = thumbnails::request_zoom_window(state.zoom_windows, state.preview_dir, request);
  if (!response) return response.error();
  return thumbnails::to_json(*response);
}

}  // namespace lumvane::app

// Command bodies of the grid thumbnails and loupe previews: the signed-in
// user and the album's photos are checked before the preview subsystem acts.
#pragma once

#include "app/command_dispatch.h"
#include "thumbnails/preview_commands.h"

namespace lumvane::app {

// require_auth, then the album must be the user's and every path its photo.
thumbnails::PhotoAccessCheck photo_access_check(AppState& state);

CommandReply update_thumbnail_queue_command(AppState& state, const thumbnails::UpdateThumbnailQueueRequest& request);
CommandReply request_loupe_preview_command(AppState& state, const thumbnails::RequestLoupePreviewRequest& request);

}  // namespace lumvane::app

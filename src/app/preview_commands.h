// Command bodies of the grid thumbnails and loupe previews: the signed-in
// user and the album's photos are checked before the preview subsystem acts.
#pragma once

#include "thumbnails/preview_commands.h"

namespace lumvane::app {

struct AppState;
class CommandArgs;
class CommandReply;

// require_auth, then the album must be the user's and every path its photo.
thumbnails::PhotoAccessCheck photo_access_check(AppState& state);

CommandReply update_thumbnail_queue_command(const CommandArgs& args);
CommandReply request_loupe_preview_command(const CommandArgs& args);

}  // namespace lumvane::app

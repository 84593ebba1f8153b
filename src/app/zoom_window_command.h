// The loupe's zoom window command: access checks, then the thumbnails layer.
#pragma once

#include "app/command_dispatch.h"
#include "thumbnails/zoom_window_request.h"

namespace lumvane::app {

// request_zoom_window_cmd: the signed-in user's photo only (a foreign or
// unknown one is refused before any file is read), then the window or the
// unsupported answer.
CommandReply request_zoom_window_command(AppState& state, const SignedInUser& user,
                                         const thumbnails::RequestZoomWindowRequest& request);

}  // namespace lumvane::app

// The loupe's zoom window command: access checks, then the thumbnails layer.
#pragma once

namespace lumvane::app {

class CommandArgs;
class CommandReply;

// request_zoom_window_cmd: the signed-in user's photo only (a foreign or
// unknown one is refused before any file is read), then the window or the
// unsupported answer.
CommandReply request_zoom_window_command(const CommandArgs& args);

}  // namespace lumvane::app

// The edit-session commands: access checks, then the manual_edit layer.
#pragma once

namespace lumvane::app {

class CommandArgs;
class CommandReply;

// open_edit_session: the signed-in user's photo only (album, id and path
// must name one photo of the user's album), decoded and opened.
CommandReply open_edit_session_command(const CommandArgs& args);
CommandReply get_edit_preview_command(const CommandArgs& args);
// Answers the edit record's write error when the record cannot be written.
CommandReply flush_edit_sidecar_command(const CommandArgs& args);
// Null for an unknown id, another user's session and a second close alike.
CommandReply close_edit_session_command(const CommandArgs& args);

}  // namespace lumvane::app

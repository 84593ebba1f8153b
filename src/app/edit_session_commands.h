// The edit-session commands: access checks, then the manual_edit layer.
#pragma once

#include <string>

#include "app/command_dispatch.h"
#include "manual_edit/edit_commands.h"

namespace lumvane::app {

// open_edit_session: the signed-in user's photo only (album, id and path
// must name one photo of the user's album), decoded and opened.
CommandReply open_edit_session_command(AppState& state, const SignedInUser& user,
                                       const manual_edit::OpenEditSessionRequest& request);
CommandReply get_edit_preview_command(AppState& state, const SignedInUser& user, const std::string& session_id);
// Answers the edit record's write error when the record cannot be written.
CommandReply flush_edit_sidecar_command(AppState& state, const SignedInUser& user,
                                        const manual_edit::FlushEditSidecarRequest& request);
// Null for an unknown id, another user's session and a second close alike.
CommandReply close_edit_session_command(AppState& state, const SignedInUser& user, const std::string& session_id);

}  // namespace lumvane::app

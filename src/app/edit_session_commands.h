// The edit-session commands: access checks, then the manual_edit layer.
#pragma once

#include <any>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "export/export_settings.h"

namespace lumvane::app {

class CommandArgs;
class CommandReply;

// Every command needs a signed-in user; a session answers only the user who
// opened it ("Edit session not found" for anyone else).

// open_edit_session: the signed-in user's photo only (album, id and path
// must name one photo of the user's album), decoded and opened.
CommandReply open_edit_session_command(const CommandArgs& args);
CommandReply get_edit_preview_command(const CommandArgs& args);
// Answers the edit record's write error when the record cannot be written.
CommandReply flush_edit_sidecar_command(const CommandArgs& args);
// Null for an unknown id, another user's session and a second close alike.
CommandReply close_edit_session_command(const CommandArgs& args);
CommandReply set_edit_adjustments_command(const CommandArgs& args);
CommandReply settle_edit_preview_command(const CommandArgs& args);
CommandReply request_edit_zoom_window_command(const CommandArgs& args);
CommandReply save_edit_session_command(const CommandArgs& args);
CommandReply export_edit_session_command(const CommandArgs& args);
// A photo of the signed-in user's albums only ("photo not found" otherwise).
CommandReply discard_lumvane_masks_command(const CommandArgs& args);

struct ExportEditSessionRequest {
  std::string session_id;
  exporting::ExportSettingsDto settings;
  std::optional<std::string> destination_dir;  // absent and null alike: beside the photo
};

// From an object or an array (sessionId, settings, destinationDir). Throws
// base::JsonReadError.
std::any read_export_edit_session_request(const nlohmann::json& v);

}  // namespace lumvane::app

// The edit-session commands: access checks, then the manual_edit layer.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_dispatch.h"
#include "export/export_settings.h"
#include "manual_edit/edit_commands.h"

namespace lumvane::app {

// Every command needs a signed-in user; a session answers only the user who
// opened it ("Edit session not found" for anyone else).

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
CommandReply set_edit_adjustments_command(AppState& state, const SignedInUser& user,
                                          const manual_edit::SetAdjustmentsRequest& request);
CommandReply settle_edit_preview_command(AppState& state, const SignedInUser& user,
                                         const manual_edit::SettleEditPreviewRequest& request);
CommandReply request_edit_zoom_window_command(AppState& state, const SignedInUser& user,
                                              const manual_edit::EditZoomWindowRequest& request);
CommandReply save_edit_session_command(AppState& state, const SignedInUser& user,
                                       const manual_edit::SaveEditSessionRequest& request);

struct ExportEditSessionRequest {
  std::string session_id;
  exporting::ExportSettingsDto settings;
  std::optional<std::string> destination_dir;  // absent and null alike: beside the photo
};

// From an object or an array (sessionId, settings, destinationDir). Throws
// base::JsonReadError.
ExportEditSessionRequest read_export_edit_session_request(const nlohmann::json& v);

CommandReply export_edit_session_command(AppState& state, const shell::Payload& payload, const SignedInUser& user,
                                         const ExportEditSessionRequest& request);
// A photo of the signed-in user's albums only ("photo not found" otherwise).
CommandReply discard_lumvane_masks_command(AppState& state, const SignedInUser& user, const std::string& source_path);

}  // namespace lumvane::app

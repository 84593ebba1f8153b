// The export command's adapter: the signed-in user, the catalogue, the
// application's events and the saved-edit services handed to src/export/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_dispatch.h"
#include "export/export_command.h"
#include "export/saved_edits.h"
#include "shell/shell_host.h"

namespace lumvane::app {

inline constexpr const char* kSavedEditsNotExportable = "Saved edits cannot be exported yet.";

// Whether the photo has a saved edit: its edit record (the photo's path with
// ".rrdata" appended) is a file, or its sidecar holds lumvane:Adjustments
// that reads as JSON.
bool has_saved_edit(const std::filesystem::path& photo);

// The saved-edit services of exports until edits can be rendered: a photo
// with a saved edit fails with kSavedEditsNotExportable, never exported
// without its edit.
exporting::SavedEdits saved_edits_for_export();

// The catalogue, the sign-in check, the application's events and the saved
// edits, as an export or an upload preparation uses them.
exporting::ExportCommandServices export_services(const shell::AppHandle& app, AppState& state);

// The text of a key repeated inside the request's export settings, naming
// the command, when there is one.
std::optional<Error> duplicate_settings_error(const shell::Payload& payload, std::string_view command);

CommandReply export_photos_command(const shell::AppHandle& app, AppState& state, const shell::Payload& payload,
                                   const exporting::ExportPhotosRequest& request);

}  // namespace lumvane::app

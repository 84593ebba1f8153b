// The export command's adapter: the signed-in user, the catalogue, the
// application's events and the saved-edit services handed to src/export/.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "app/command_dispatch.h"
#include "base/result.h"
#include "export/export_command.h"
#include "export/saved_edits.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/export_render.h"
#include "shell/shell_host.h"

namespace lumvane::app {

// The photo's saved settings completed from the defaults: its edit record's
// (the photo's path with ".rrdata" appended) when that is a file, else the
// lumvane:Adjustments of its sidecar when they read as JSON; none without a
// saved edit. Thread-safe.
std::optional<manual_edit::DevelopAdjustments> read_saved_edit(const std::filesystem::path& photo);

// A render for an export in the export layer's terms ("gpu" or "cpu").
Result<exporting::RenderedEdit> to_rendered_edit(Result<manual_edit::ExportRender> rendered);

// The saved-edit services of exports: saved settings from read_saved_edit,
// rendered on a GPU develop slot of the batch's own.
exporting::SavedEdits saved_edits_for_export();

// The catalogue, the sign-in check, the application's events and the saved
// edits, as an export or an upload preparation uses them.
exporting::ExportCommandServices export_services(const shell::AppHandle& app, AppState& state);

// The text of a key repeated inside the request's export settings ("settings"
// or the array form's third value), naming the command, when there is one.
std::optional<Error> duplicate_settings_error(const shell::Payload& payload, std::string_view command);

CommandReply export_photos_command(const shell::AppHandle& app, AppState& state, const shell::Payload& payload,
                                   const exporting::ExportPhotosRequest& request);

// The argument error for a key written twice in the export settings nested
// in the "request" record (at the object form's key or the array form's
// index in `settings_tokens`): the dispatcher checks the record's own keys
// only. None when there is no such key.
std::optional<Error> duplicate_in_export_settings(const shell::Payload& payload, std::string_view command,
                                                  std::initializer_list<const char*> settings_tokens);

}  // namespace lumvane::app

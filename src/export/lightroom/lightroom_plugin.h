// The program's own Lightroom plug-in: installing the shipped folder into
// Lightroom's Modules folder, clearing its lines from Lightroom's preference
// files, and handing it an import request through a file and its link.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "export/lightroom/lightroom_ports.h"

namespace lumvane::exporting::lightroom {

inline constexpr const char* kPluginIdentifier = "com.lumvane.export";
inline constexpr const char* kShippedPluginFolderName = "lumvane-lightroom-plugin";
inline constexpr const char* kImportRequestFileName = "import-request.txt";
inline constexpr const char* kImportUiLink = "lightroom://com.lumvane.export/importUI";

// The installed plug-in folder, "<modules>/com.lumvane.export.lrplugin";
// none when the host knows no Modules folder.
std::optional<std::filesystem::path> lightroom_plugin_dir(const LightroomHost& host);

// Where the shipped plug-in folder may be, in order: the source tree's (when
// given), then beside the executable, in its "resources" folder and in
// "../Resources" (when its path is known and has a parent).
std::vector<std::filesystem::path> bundled_plugin_candidates(
    const std::optional<std::filesystem::path>& source_tree, const std::optional<std::filesystem::path>& executable);

// The first candidate holding both "Info.lua" and "Init.lua" as files.
std::optional<std::filesystem::path> find_bundled_plugin_source(const std::vector<std::filesystem::path>& candidates);

// Copies the folder tree onto `destination`, replacing files of the same
// name and keeping any others. Errors: "create plugin dir: ", "read plugin
// source: " or "copy plugin file: " and the system's text.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies the shipped plug-in into Lightroom's Modules folder; the installed
// folder, or "Lightroom Modules folder not found on this OS", "Bundled
// Lightroom plugin is missing from the app." or the copy's text.
Result<std::filesystem::path> install_lightroom_plugin(const LightroomSystem& system);

// The entries of `folder` whose extension is exactly "agprefs"; unreadable
// entries and an unreadable folder give nothing.
std::vector<std::filesystem::path> list_lightroom_preference_files(const std::filesystem::path& folder);

// Drops every line that mentions the plug-in's identifier from Lightroom's
// preference files, keeping the other lines and their endings; a file
// without such a line is not written. Reports nothing.
void clear_plugin_preference_lines(const LightroomHost& host);

// Replaces "import-request.txt" in the installed plug-in folder (which must
// exist) with the path and a line feed. Errors: "Lightroom Modules folder
// not found on this OS", "Could not ask Lightroom to import: " and the
// system's text.
Status write_import_request(const LightroomHost& host, const std::string& import_path);

// Opens the plug-in's Import link; "Couldn't open Lightroom Import: " and
// the start error, or "Couldn't open Lightroom Import." for a handler that
// failed.
Status open_lightroom_import_ui(ShellOpener& opener);

// True once the request file is gone, checking every 300 ms up to `limit`;
// false when it stays or the plug-in folder is unknown.
bool wait_for_import_request_consumed(const LightroomHost& host, Clock& clock, std::chrono::seconds limit);

}  // namespace lumvane::exporting::lightroom

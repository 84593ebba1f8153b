// The Lightroom hand-off: photos copied into a ship folder, the plug-in
// refreshed, Lightroom Classic started or reused, and the plug-in asked to
// import the folder; retried once with a fresh Lightroom when the request
// is not taken.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "export/export_command.h"
#include "export/lightroom/lightroom_ports.h"

namespace lumvane::exporting::lightroom {

struct ExportToLightroomRequest {
  std::vector<std::string> photo_paths;
  std::optional<std::int64_t> album_id;        // names the ship folder only
  std::optional<std::string> executable_path;  // the user's choice, for detection
};

// From an object or a three-value array (photoPaths, albumId,
// executablePath). Throws base::JsonReadError.
ExportToLightroomRequest read_export_to_lightroom_request(const nlohmann::json& v);

struct LightroomExportResult {
  std::uint32_t exported = 0;
  std::uint32_t failed = 0;
  std::string ship_folder;
  bool import_ui_opened = false;
  std::vector<std::string> errors;
};

// {exported, failed, shipFolder, importUiOpened, errors}.
nlohmann::ordered_json to_json(const LightroomExportResult& result);

inline constexpr const char* kHandoffAlreadyRunning = "A Lightroom export is already running.";

// The import path handed to the plug-in: the canonical path without a
// leading extended-length prefix "\\?\".
std::string strip_extended_length_prefix(std::string path);

// Runs the whole hand-off on the calling thread; may block for minutes.
// Refuses a second one while one runs (kHandoffAlreadyRunning). Starts only
// the host's own Lightroom executable, never a path from the request. What
// it made stays when it fails.
Result<LightroomExportResult> export_to_lightroom(LightroomSystem& system, ExportToLightroomRequest request);

// What the command needs from the application.
struct LightroomCommandServices {
  LightroomSystem* system = nullptr;
  // Ok when someone is signed in, else the sign-in check's text.
  std::function<Status()> require_sign_in;
  ExportEventSink events;
};

// The sign-in check (its text, no event), a "progress" event, the hand-off,
// then an "error" event and the error text, or a "done" event and the result
// as JSON. Blocks until the hand-off ends.
Result<nlohmann::ordered_json> export_to_lightroom_cmd(const LightroomCommandServices& services,
                                                       const ExportToLightroomRequest& request);

}  // namespace lumvane::exporting::lightroom

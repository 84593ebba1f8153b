/*
 * Runs the Lightroom Classic hand-off and its command wrapper. export_to_lightroom refuses
 * overlapping runs through HandoffSlot, then detects an install, writes the ship folder, installs
 * the plug-in and brings Lightroom up. It then writes an import request and opens the import UI.
 * If the plug-in does not take the request in time, retry_with_fresh_lightroom restarts Lightroom
 * and asks once more. Catalog readiness is measured against a console log offset taken before each
 * launch or wait. export_to_lightroom_cmd adds the sign-in check, progress events and JSON output.
 */
#include "export/lightroom/lightroom_handoff.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/json_reader.h"
#include "base/utf8.h"
#include "export/lightroom/lightroom_detection.h"
#include "export/lightroom/lightroom_plugin.h"
#include "export/lightroom/lightroom_process.h"
#include "export/lightroom/ship_folder.h"

namespace lumvane::exporting::lightroom {

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

// The catalog wait is 45 s and the request wait 15 s; a Lightroom that has run at least 20 s
// counts as settled.
constexpr seconds kCatalogLimit{45};
constexpr seconds kRequestLimit{15};
constexpr std::uint64_t kSettledSeconds = 20;

// Clears the running flag on every way out.
class HandoffSlot {
 public:
  explicit HandoffSlot(std::atomic<bool>& running) : running_(running) {
    // exchange returns the previous flag, so only a caller that found it false takes the slot. A
    // refused caller never clears the flag of the hand-off still running.
    taken_ = !running_.exchange(true);
  }
  ~HandoffSlot() {
    if (taken_) running_.store(false);
  }
  HandoffSlot(const HandoffSlot&) = delete;
  HandoffSlot& operator=(const HandoffSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>& running_;
  bool taken_ = false;
};

Status request_import(const LightroomSystem& system, const std::string& import_path) {
  // The request is written before the import UI opens, so the plug-in can find it there.
  if (Status s = write_import_request(system.host, import_path); !s) return s;
  return open_lightroom_import_ui(system.opener);
}

// Step 7: start Lightroom, or reuse the running one once it has settled.
Status bring_lightroom_up(const LightroomSystem& system, const fs::path& executable) {
  if (is_lightroom_running(system)) {
    // A younger process may still be loading its catalog, so it is waited for, with log output
    // counted from now.
    if (lightroom_running_for_at_least(system, kSettledSeconds)) return Status::ok();
    return wait_for_lightroom_catalog(system, kCatalogLimit, console_log_size(system));
  }
  clear_plugin_preference_lines(system.host);
  // The log size is taken before launch, so the wait counts only output from this start.
  const std::uint64_t log_offset = console_log_size(system);
  if (Status s = launch_lightroom(system, executable); !s) return s;
  return wait_for_lightroom_catalog(system, kCatalogLimit, log_offset);
}

// Step 10: once more with a fresh Lightroom.
Status retry_with_fresh_lightroom(const LightroomSystem& system, const fs::path& executable,
                                  const std::string& import_path) {
  if (is_lightroom_running(system)) {
    if (Status s = close_lightroom(system); !s) return s;
  }
  clear_plugin_preference_lines(system.host);
  if (auto installed = install_lightroom_plugin(system); !installed) return installed.error();
  const std::uint64_t log_offset = console_log_size(system);
  // Checked again after closing, so a process that is still running is waited for rather than
  // launched a second time.
  if (!is_lightroom_running(system)) {
    if (Status s = launch_lightroom(system, executable); !s) return s;
  }
  if (Status s = wait_for_lightroom_catalog(system, kCatalogLimit, log_offset); !s) return s;
  if (Status s = request_import(system, import_path); !s) return s;
  // A second request that is not taken ends the hand-off with an error asking the user to quit
  // Lightroom.
  if (!wait_for_import_request_consumed(system.host, system.clock, kRequestLimit)) {
    return Error{"Lightroom opened, but Import did not start. Quit Lightroom Classic and try again."};
  }
  return Status::ok();
}

void emit(const LightroomCommandServices& services, const ExportProgress& progress) {
  if (services.events) services.events(kExportProgressEvent, exporting::to_json(progress));
}

}  // namespace

ExportToLightroomRequest read_export_to_lightroom_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "ExportToLightroomRequest", {"photoPaths", "albumId", "executablePath"});
  ExportToLightroomRequest r;
  r.photo_paths = base::read_string_list(fields.required("photoPaths"));
  // albumId may be absent and leaves album_id empty, as a missing executablePath does.
  if (const nlohmann::json* album = fields.optional("albumId")) r.album_id = base::read_i64(*album);
  r.executable_path = fields.optional_text("executablePath");
  return r;
}

nlohmann::ordered_json to_json(const LightroomExportResult& result) {
  nlohmann::ordered_json j;
  j["exported"] = result.exported;
  j["failed"] = result.failed;
  j["shipFolder"] = result.ship_folder;
  j["importUiOpened"] = result.import_ui_opened;
  j["errors"] = result.errors;
  return j;
}

std::string strip_extended_length_prefix(std::string path) {
  // For example "\\?\C:\Temp\ship" becomes "C:\Temp\ship"; other paths pass through unchanged.
  if (path.starts_with(R"(\\?\)")) path.erase(0, 4);
  return path;
}

Result<LightroomExportResult> export_to_lightroom(LightroomSystem& system, ExportToLightroomRequest request) {
  // Checked before the slot is taken, so an empty request never touches the running flag.
  if (request.photo_paths.empty()) return Error{"No photos to export"};
  HandoffSlot slot(system.handoff_running);
  if (!slot.taken()) return Error{kHandoffAlreadyRunning};

  // The requested path only decides whether Lightroom counts as installed; the executable that is
  // started comes from find_executable below.
  const LightroomClassicInfo info = detect_lightroom_classic(system.host, request.executable_path);
  if (!info.installed) {
    return Error{"Lightroom Classic is not installed. Set its path under Preferences \u2192 Export if needed."};
  }
  // The folder is written with the clock's Unix seconds. Its per-photo failures travel in the
  // result instead of failing the call.
  auto ship = write_lightroom_ship_folder(request.photo_paths, request.album_id, system.system_temp,
                                          system.clock.unix_seconds());
  if (!ship) return ship.error();

  std::error_code ec;
  // The error_code form turns a missing folder into an error instead of an exception. The
  // canonical form may carry the extended-length prefix, which is stripped for the plug-in.
  const fs::path canonical = fs::canonical(ship->ship_folder, ec);
  if (ec) return Error{"Export folder not found: " + base::io_error(ec.value()).message};
  const std::string import_path = strip_extended_length_prefix(base::to_utf8_lossy(canonical.string()));

  // A path the page or an agent names is never started: only the host's.
  const std::optional<fs::path> executable = system.host.find_executable();
  if (!executable) return Error{"Lightroom Classic executable path missing."};

  // The order matters: the plug-in is installed before Lightroom comes up, and Lightroom is up
  // before the import request is written.
  if (auto installed = install_lightroom_plugin(system); !installed) return installed.error();
  if (Status s = bring_lightroom_up(system, *executable); !s) return s.error();
  if (Status s = request_import(system, import_path); !s) return s.error();
  // Exactly one retry; its success counts as the import UI having opened.
  if (!wait_for_import_request_consumed(system.host, system.clock, kRequestLimit)) {
    if (Status s = retry_with_fresh_lightroom(system, *executable, import_path); !s) return s.error();
  }

  LightroomExportResult result;
  result.exported = ship->exported;
  result.failed = ship->failed;
  result.ship_folder = std::move(ship->ship_folder);
  // Every path that reaches this point had its import request taken, on the first try or in the
  // retry.
  result.import_ui_opened = true;
  result.errors = std::move(ship->errors);
  return result;
}

Result<nlohmann::ordered_json> export_to_lightroom_cmd(const LightroomCommandServices& services,
                                                       const ExportToLightroomRequest& request) {
  if (Status s = services.require_sign_in(); !s) return s.error();
  const auto total = static_cast<std::uint32_t>(request.photo_paths.size());
  // The opening progress event reports 0 of the total before the hand-off starts.
  emit(services, {"progress", 0, total, 0, 0, std::nullopt, std::string("Preparing Lightroom export\u2026")});
  Result<LightroomExportResult> result = Error{};
  try {
    result = export_to_lightroom(*services.system, request);
  } catch (const std::exception& e) {
    // Exceptions from the hand-off become error text, and no error event is emitted for them.
    return Error{std::string("Lightroom export task join error: ") + e.what()};
  }
  if (!result) {
    emit(services, {"error", 0, total, 0, 0, std::nullopt, result.message()});
    return result.error();
  }
  // The done event carries exported + failed and the total, then each count.
  emit(services, {"done", result->exported + result->failed, total, result->exported, result->failed, std::nullopt,
                  std::nullopt});
  return to_json(*result);
}

}  // namespace lumvane::exporting::lightroom

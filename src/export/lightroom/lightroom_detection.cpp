/*
 * Works out where Lightroom Classic is, preferring a configured path over the host's own lookup,
 * and maps both the request and the outcome to and from JSON.
 */
#include "export/lightroom/lightroom_detection.h"

#include <system_error>

#include "base/json_reader.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"

namespace lumvane::exporting::lightroom {

namespace fs = std::filesystem;

nlohmann::ordered_json to_json(const LightroomClassicInfo& info) {
  nlohmann::ordered_json j;
  j["platformSupported"] = info.platform_supported;
  j["platformName"] = info.platform_name;
  j["installed"] = info.installed;
  // An absent path is written as JSON null rather than left out.
  j["executablePath"] = info.executable_path ? nlohmann::ordered_json(*info.executable_path) : nullptr;
  return j;
}

std::optional<std::string> read_detect_lightroom_request(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  base::RecordFields fields(v, "DetectLightroomClassicRequest", {"configuredPath"});
  return fields.optional_text("configuredPath");
}

LightroomClassicInfo detect_lightroom_classic(const LightroomHost& host,
                                              const std::optional<std::string>& configured_path) {
  LightroomClassicInfo info;
  info.platform_supported = host.platform_supported();
  info.platform_name = host.platform_name();
  // On an unsupported platform this returns before the configured path is looked at, so installed
  // stays false.
  if (!info.platform_supported) return info;
  if (configured_path) {
    const std::string trimmed(base::trim_unicode_whitespace(*configured_path));
    std::error_code ec;
    // With the error_code overload, a failed lookup counts as not existing instead of throwing.
    if (!trimmed.empty() && fs::exists(fs::path(trimmed), ec)) info.executable_path = trimmed;
  }
  if (!info.executable_path) {
    if (auto found = host.find_executable()) info.executable_path = base::to_utf8_lossy(found->string());
  }
  // installed only reflects whether a path was found.
  info.installed = info.executable_path.has_value();
  return info;
}

}  // namespace lumvane::exporting::lightroom

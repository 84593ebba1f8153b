// Finding Lightroom Classic: the executable the user chose, or the host's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "export/lightroom/lightroom_ports.h"

namespace lumvane::exporting::lightroom {

struct LightroomClassicInfo {
  bool platform_supported = false;
  std::string platform_name;
  bool installed = false;
  std::optional<std::string> executable_path;
};

// {platformSupported, platformName, installed, executablePath}.
nlohmann::ordered_json to_json(const LightroomClassicInfo& info);

// The configured path of a DetectLightroomClassicRequest: null gives none,
// as does an object or one-value array without it. Throws
// base::JsonReadError.
std::optional<std::string> read_detect_lightroom_request(const nlohmann::json& v);

// Where the platform has no Lightroom Classic, the platform's record with
// nothing installed, whatever is configured. Otherwise the configured path
// trimmed of white space when it names anything that exists (a folder
// included), else the host's executable. A configured path that does not
// exist is never echoed. Never fails.
LightroomClassicInfo detect_lightroom_classic(const LightroomHost& host,
                                              const std::optional<std::string>& configured_path);

}  // namespace lumvane::exporting::lightroom

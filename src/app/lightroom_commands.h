// The Lightroom Classic commands' adapters: this machine's hand-off system,
// the sign-in check and the application's events handed to
// src/export/lightroom/.
#pragma once

#include <nlohmann/json.hpp>

#include "app/command_dispatch.h"
#include "export/lightroom/lightroom_handoff.h"

namespace lumvane::app {

CommandReply detect_lightroom_classic_command(const shell::Payload& payload, const nlohmann::json& request);
CommandReply export_to_lightroom_command(const shell::AppHandle& app, AppState& state,
                                         const exporting::lightroom::ExportToLightroomRequest& request);

}  // namespace lumvane::app

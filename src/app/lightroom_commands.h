// The Lightroom Classic commands' adapters: this machine's hand-off system,
// the sign-in check and the application's events handed to
// src/export/lightroom/.
#pragma once

namespace lumvane::app {

class CommandArgs;
class CommandReply;

CommandReply detect_lightroom_classic_command(const CommandArgs& args);
CommandReply export_to_lightroom_command(const CommandArgs& args);

}  // namespace lumvane::app

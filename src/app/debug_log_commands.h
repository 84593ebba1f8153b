// The debug-log commands, and the sink that carries each log line to the
// current album's process log and to the front-end.
#pragma once

namespace lumvane::app {

class CommandArgs;
class CommandReply;

// Registers the sink with the debug log. Idempotent; call once at start-up
// before any thread that logs into an album.
void install_debug_log_sink();

// Command bodies: get_debug_logs, clear_debug_logs, set_debug_log_emit.
CommandReply get_debug_logs_command(const CommandArgs& args);
CommandReply clear_debug_logs_command(const CommandArgs& args);
CommandReply set_debug_log_emit_command(const CommandArgs& args);

}  // namespace lumvane::app

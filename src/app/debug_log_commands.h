// The debug-log commands, and the sink that carries each log line to the
// current album's process log and to the front-end.
#pragma once

#include "app/command_dispatch.h"

namespace lumvane::app {


// Registers the sink with the debug log. Idempotent; call once at start-up
// before any thread that logs into an album.
void install_debug_log_sink();

// Command bodies: get_debug_logs, clear_debug_logs, set_debug_log_emit.
CommandReply get_debug_logs_command();
CommandReply clear_debug_logs_command();
CommandReply set_debug_log_emit_command(bool enabled);

}  // namespace lumvane::app

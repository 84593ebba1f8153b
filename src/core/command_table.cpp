// The native commands the front-end can call: one row each, with argument
// keys and kinds in reading order, run mode and body. Each subsystem adds its
// own rows here as it is built.
#include "core/command_dispatch.h"
#include "core/debug_log.h"
#include "cull/models/bootstrap_status.h"

namespace lumvane::core {

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> rows = {
      // Application core
      {"get_debug_logs", {}, RunMode::EventLoop, &get_debug_logs_command},
      {"clear_debug_logs", {}, RunMode::EventLoop, &clear_debug_logs_command},
      {"set_debug_log_emit", {{"enabled", Kind::Bool}}, RunMode::EventLoop,
       &set_debug_log_emit_command},
      // Model store
      {"models_bootstrap_status", {}, RunMode::EventLoop, &cull::models::models_bootstrap_status_command},
  };
  return rows;
}

}  // namespace lumvane::core

// The native commands the front-end can call: one row each, with argument
// keys and kinds in reading order, run mode and body. Each subsystem adds its
// own rows here as it is built.
#include "core/command_dispatch.h"
#include "core/debug_log.h"
#include "cull/models/bootstrap_state.h"
#include "thumbnails/idle_hq_upgrade.h"

namespace lumvane::core {

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> rows = {
      // Application core
      {"get_debug_logs", {}, RunMode::EventLoop, &get_debug_logs_command},
      {"clear_debug_logs", {}, RunMode::EventLoop, &clear_debug_logs_command},
      {"set_debug_log_emit", {{"enabled", Kind::Bool}}, RunMode::EventLoop,
       &set_debug_log_emit_command},

      // Image decoding and previews
      {"set_idle_hq_upgrade_cmd", {{"enabled", Kind::Bool}}, RunMode::EventLoop,
       &thumbnails::set_idle_hq_upgrade_command},
      {"get_idle_hq_upgrade_cmd", {}, RunMode::EventLoop, &thumbnails::get_idle_hq_upgrade_command},

      // Model store and inference runtime
      {"models_bootstrap_status", {}, RunMode::EventLoop, &cull::models::models_bootstrap_status_command},
  };
  return rows;
}

}  // namespace lumvane::core

/*
 * Connects the debug log to the album process log and the front-end, and serves the commands that
 * read, clear and toggle emission of log lines.
 */
#include "app/debug_log_commands.h"

#include <nlohmann/json.hpp>

#include "app/app_handle_cell.h"
#include "base/debug_log.h"
#include "db/album_process_log.h"

namespace lumvane::app {

namespace {

void forward_debug_line(const base::DebugLogEntry& entry) {
  // Every line is mirrored to the album log, whether or not emission is on.
  db::mirror_debug_line_to_album_log(entry.message);
  if (base::debug_log_emit_enabled()) {
    if (const shell::AppHandle* app = app_handle_cell()) app->emit("debug://log", base::to_json(entry));
  }
}

}  // namespace

void install_debug_log_sink() { base::set_debug_log_sink(&forward_debug_line); }

CommandReply get_debug_logs_command() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : base::get_debug_logs()) out.push_back(base::to_json(e));
  return out;
}

CommandReply clear_debug_logs_command() {
  base::clear_debug_logs();
  // Clearing and toggling answer with a null reply.
  return nullptr;
}

CommandReply set_debug_log_emit_command(bool enabled) {
  base::set_debug_log_emit(enabled);
  return nullptr;
}

}  // namespace lumvane::app

// The one logging function of every subsystem, and the bounded in-memory ring
// behind the debug-log commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumvane::core {

inline constexpr std::size_t kDebugLogCapacity = 2000;

struct DebugLogEntry {
  std::int64_t ts_ms = 0;
  std::string message;
};

nlohmann::ordered_json to_json(const DebugLogEntry& entry);

// Writes the line to stderr, keeps it in the ring (oldest dropped past 2000),
// mirrors it into the calling thread's album log, and emits "debug://log"
// while the switch is on. Thread-safe; never fails or blocks on a slow peer.
void push_debug_log(std::string message);

// Copy of the ring, oldest first. Thread-safe.
std::vector<DebugLogEntry> get_debug_logs();
void clear_debug_logs();
void set_debug_log_emit(bool enabled);
bool debug_log_emit_enabled();

class CommandArgs;
class CommandReply;
// Command bodies: get_debug_logs, clear_debug_logs, set_debug_log_emit.
CommandReply get_debug_logs_command(const CommandArgs& args);
CommandReply clear_debug_logs_command(const CommandArgs& args);
CommandReply set_debug_log_emit_command(const CommandArgs& args);

}  // namespace lumvane::core

// The one logging function of every subsystem, and the bounded in-memory ring
// behind the debug-log commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumvane::base {

inline constexpr std::size_t kDebugLogCapacity = 2000;

struct DebugLogEntry {
  std::int64_t ts_ms = 0;
  std::string message;
};

nlohmann::ordered_json to_json(const DebugLogEntry& entry);

// Receives every line after it is kept; the application registers one that
// mirrors lines into album logs and emits them while the switch is on. It
// runs on the logging thread and must not log.
using DebugLogSink = void (*)(const DebugLogEntry& entry);

// Replaces the sink (nullptr: none). Thread-safe.
void set_debug_log_sink(DebugLogSink sink);

// Writes the line to stderr, keeps it in the ring (oldest dropped past 2000)
// and hands it to the sink. Thread-safe; never fails or blocks on a slow peer.
// Lines carry outside text (file names, library messages), so each is first
// made safe with escape_log_line.
void push_debug_log(std::string message);

// `message` as one printable line: invalid UTF-8 becomes U+FFFD, the control
// characters (U+0000-U+001F, U+007F-U+009F) become escapes ("\n", "\r",
// "\t", "\x1b", "\u009b"), so a file name can neither split a log line nor
// drive a terminal. Everything else is kept as is.
std::string escape_log_line(std::string_view message);

// Copy of the ring, oldest first. Thread-safe.
std::vector<DebugLogEntry> get_debug_logs();
void clear_debug_logs();
// The "debug://log" switch the sink reads.
void set_debug_log_emit(bool enabled);
bool debug_log_emit_enabled();

}  // namespace lumvane::base

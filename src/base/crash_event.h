// The crash-reporting service's wire pieces: event and release-health session
// records, the envelope that carries them, ids and UTC time stamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumvane::base {

enum class CrashLevel { Error, Fatal };

// What every event and session of this process carries.
struct CrashEventContext {
  std::string release;
  std::string environment;
};

using CrashTags = std::map<std::string, std::string>;

// 32 lower-case hexadecimal digits from the system's random source.
std::string new_crash_event_id();
// A random UUID in its dashed form.
std::string new_crash_session_id();

inline constexpr std::size_t kUtcTimeChars = 24;
// Writes "YYYY-MM-DDTHH:MM:SSZ", or "...SS.mmmZ" when millis >= 0, into out
// (at least kUtcTimeChars bytes) and returns the length. Times before 1970
// read as 1970. Async-signal-safe: integer arithmetic only.
std::size_t format_utc_time(std::int64_t unix_seconds, int millis, char* out);
// The current time in the millisecond form above.
std::string utc_time_now();

// An event with a message, or with one exception {type, value}.
nlohmann::ordered_json make_message_event(const CrashEventContext& context, CrashLevel level,
                                          std::string_view message, const CrashTags& tags);
nlohmann::ordered_json make_exception_event(const CrashEventContext& context, CrashLevel level,
                                            std::string_view type, std::string_view value,
                                            const CrashTags& tags);

// One release-health session update.
struct CrashSessionUpdate {
  std::string session_id;
  std::string started;    // UTC time
  std::string timestamp;  // UTC time of this update
  std::string status;     // "ok", "exited", "crashed" or "abnormal"
  bool init = false;
  std::uint32_t errors = 0;
  double duration_s = -1;  // left out when negative
};
nlohmann::ordered_json make_session_update(const CrashEventContext& context,
                                           const CrashSessionUpdate& update);

// An envelope item: its type ("event" or "session") and its JSON payload.
struct CrashEnvelopeItem {
  std::string type;
  const nlohmann::ordered_json* payload;
};
// The envelope text: a header line ({"event_id": ...} when event_id is not
// empty), then per item a header line and its payload on one line. Invalid
// UTF-8 in a payload is replaced, never fatal.
std::string make_crash_envelope(std::string_view event_id, const std::vector<CrashEnvelopeItem>& items);

}  // namespace lumvane::base

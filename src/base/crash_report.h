// The crash-report helpers of background work: one event each, tagged with
// the caller's area and the back-end's source word for this one event only.
#pragma once

#include <string_view>

namespace lumvane::base {

// The "source" tag of every report from here: the native back-end, distinct
// from the front-end's "invoke" and "event".
inline constexpr char kCrashReportSource[] = "native";

// Sends the message as one event at level error with the tags "area" and
// "source". Returns at once without waiting for delivery; does nothing when
// crash reporting is not set up or is disabled. Thread-safe.
void report_message(std::string_view area, std::string_view message);

// Sends an error value as one exception event {type, its display text} at
// level error, tagged like report_message. Thread-safe.
void report_error(std::string_view area, std::string_view error_type, std::string_view error_text);

// For the fatal start-up errors: sends the text as a fatal event, ends the
// session as "crashed" and waits up to two seconds for delivery, since the
// process is about to exit. Does nothing when crash reporting is off.
void report_fatal_error(std::string_view text);

}  // namespace lumvane::base

// Instants as the catalogue and the front-end write them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace lumvane::base {

using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

UtcInstant utc_now();

// Milliseconds since the Unix epoch by the system clock; 0 for a clock set
// before 1970. The one time stamp of log lines and records.
std::int64_t now_ms();

// Whole milliseconds of the monotonic clock since `start`, truncated: the
// durations of timing logs and fields.
std::uint64_t steady_ms_since(std::chrono::steady_clock::time_point start);

// RFC 3339 in UTC: 2026-01-02T03:04:05[.fff|.ffffff|.fffffffff]+00:00, the
// shortest exact fraction, none when it is zero.
std::string format_rfc3339(UtcInstant t);

// Whole seconds since the epoch (fraction dropped toward minus infinity).
std::int64_t unix_seconds(UtcInstant t);

// The instant of whole Unix seconds; none outside the representable range.
std::optional<UtcInstant> instant_from_unix_seconds(std::int64_t seconds);

}  // namespace lumvane::base

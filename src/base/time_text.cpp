/*
 * Converts between the system clock, Unix seconds and RFC 3339 text, and measures durations on the
 * steady clock. Instants are nanosecond sys_time values, so a count of seconds is range-checked
 * before it becomes an instant. Formatting splits an instant into a calendar day and a time of
 * day, writes the fixed fields, then adds the shortest exact fraction.
 */
#include "base/time_text.h"

#include <cstdio>
#include <limits>

namespace lumvane::base {

std::int64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which is clamped to 0 rather than returned as
  // a negative stamp.
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

using namespace std::chrono;

UtcInstant utc_now() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::int64_t unix_seconds(UtcInstant t) {
  // floor, not a truncating cast, so an instant half a second before the epoch gives -1, not 0.
  return floor<seconds>(t).time_since_epoch().count();
}

std::optional<UtcInstant> instant_from_unix_seconds(std::int64_t s) {
  // nanoseconds in int64 cover about +-292 years around 1970.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
  // kMax is about 9.2 billion seconds; past it, converting to nanoseconds would overflow int64.
  if (s > kMax || s < -kMax) return std::nullopt;
  return UtcInstant(seconds(s));
}

std::string format_rfc3339(UtcInstant t) {
  // Flooring to whole days keeps t - day within one day and non-negative, even for instants before
  // 1970.
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss hms(floor<nanoseconds>(t - day));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(hms.hours().count()),
                static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  std::string out = buf;
  long long ns = hms.subseconds().count();
  if (ns != 0) {
    char frac[16];
    // For example, 120000000 ns gives ".120", 123456000 ns gives ".123456" and 123456789 ns gives
    // ".123456789".
    if (ns % 1'000'000 == 0) std::snprintf(frac, sizeof frac, ".%03lld", ns / 1'000'000);
    else if (ns % 1'000 == 0) std::snprintf(frac, sizeof frac, ".%06lld", ns / 1'000);
    else std::snprintf(frac, sizeof frac, ".%09lld", ns);
    out += frac;
  }
  return out + "+00:00";
}

std::uint64_t steady_ms_since(std::chrono::steady_clock::time_point start) {
  // For a start taken earlier from this monotonic clock, the difference is never negative, so the
  // unsigned cast keeps its value.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace lumvane::base

/*
 * Builds the crash service's records as insertion-ordered JSON and joins them into envelope text.
 * event_base gives every message or exception event a fresh random id, the current UTC time, the
 * level word, release, environment and SDK block, and each make_*_event function then adds its one
 * body field. Session updates are built on their own from a CrashSessionUpdate, and
 * make_crash_envelope writes a header line plus a type line and a payload line per item.
 */
#include "base/crash_event.h"

#include <openssl/rand.h>

#include <chrono>
#include <random>

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/time_text.h"

namespace lumvane::base {

namespace {

using ojson = nlohmann::ordered_json;

constexpr char kSdkName[] = "lumvane.native";

// Uses OpenSSL's generator; only when RAND_bytes does not report success does it fall back to
// std::random_device, keeping the low byte of each draw.
void random_bytes(unsigned char* out, int n) {
  if (RAND_bytes(out, n) == 1) return;
  std::random_device rd;
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(rd());
}

std::string hex_of(const unsigned char* bytes, std::size_t n) {
  return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

const char* level_word(CrashLevel level) { return level == CrashLevel::Fatal ? "fatal" : "error"; }

void put_digits(char* out, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// ordered_json keeps insertion order, so every event starts with event_id, timestamp, platform and
// level; "tags" is added only when there are tags, so an untagged event has no such key.
ojson event_base(const CrashEventContext& context, CrashLevel level, const CrashTags& tags) {
  ojson event{{"event_id", new_crash_event_id()},
              {"timestamp", utc_time_now()},
              {"platform", "native"},
              {"level", level_word(level)},
              {"release", context.release},
              {"environment", context.environment},
              {"sdk", {{"name", kSdkName}, {"version", LUMVANE_VERSION}}}};
  if (!tags.empty()) event["tags"] = tags;
  return event;
}

}  // namespace

std::string new_crash_event_id() {
  unsigned char bytes[16];
  random_bytes(bytes, sizeof bytes);
  return hex_of(bytes, sizeof bytes);
}

std::string new_crash_session_id() {
  unsigned char bytes[16];
  random_bytes(bytes, sizeof bytes);
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, as a version 4 UUID needs;
  // the 32 hex digits are then cut 8-4-4-4-12.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string hex = hex_of(bytes, sizeof bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
         "-" + hex.substr(20);
}

std::size_t format_utc_time(std::int64_t unix_seconds, int millis, char* out) {
  if (unix_seconds < 0) unix_seconds = 0;
  // Trace for unix_seconds 86399: days 0, secs 86399; z 719468 gives era 4, doe 135080, yoe 369,
  // year 1969, doy 306, mp 10, day 1 and month 1, and since month <= 2 the year becomes 1970, so
  // the text is "1970-01-01T23:59:59Z".
  std::int64_t days = unix_seconds / 86400;
  std::int64_t secs = unix_seconds % 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  std::int64_t z = days + 719468;
  std::int64_t era = z / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;

  put_digits(out, year, 4);
  out[4] = '-';
  put_digits(out + 5, month, 2);
  out[7] = '-';
  put_digits(out + 8, day, 2);
  out[10] = 'T';
  put_digits(out + 11, secs / 3600, 2);
  out[13] = ':';
  put_digits(out + 14, secs / 60 % 60, 2);
  out[16] = ':';
  put_digits(out + 17, secs % 60, 2);
  std::size_t n = 19;
  // The fraction adds 4 characters, so the longest result is 24, which is kUtcTimeChars; millis
  // above 999 are reduced modulo 1000.
  if (millis >= 0) {
    out[n++] = '.';
    put_digits(out + n, millis % 1000, 3);
    n += 3;
  }
  out[n++] = 'Z';
  return n;
}

std::string utc_time_now() {
  const std::int64_t ms = now_ms();
  char buf[kUtcTimeChars];
  // The millisecond clock is split into seconds and remainder: 5123 gives 5 and 123, and so
  // "1970-01-01T00:00:05.123Z".
  std::size_t n = format_utc_time(ms / 1000, static_cast<int>(ms % 1000), buf);
  return std::string(buf, n);
}

ojson make_message_event(const CrashEventContext& context, CrashLevel level, std::string_view message,
                         const CrashTags& tags) {
  ojson event = event_base(context, level, tags);
  event["message"] = {{"formatted", message}};
  return event;
}

ojson make_exception_event(const CrashEventContext& context, CrashLevel level, std::string_view type,
                           std::string_view value, const CrashTags& tags) {
  ojson event = event_base(context, level, tags);
  event["exception"] = {{"values", ojson::array({{{"type", type}, {"value", value}}})}};
  return event;
}

ojson make_session_update(const CrashEventContext& context, const CrashSessionUpdate& update) {
  ojson session{{"sid", update.session_id}, {"init", update.init},       {"started", update.started},
                {"timestamp", update.timestamp}, {"status", update.status}, {"errors", update.errors}};
  // A negative duration_s means no duration, so the key is left out.
  if (update.duration_s >= 0) session["duration"] = update.duration_s;
  session["attrs"] = {{"release", context.release}, {"environment", context.environment}};
  return session;
}

std::string make_crash_envelope(std::string_view event_id, const std::vector<CrashEnvelopeItem>& items) {
  constexpr auto kReplace = ojson::error_handler_t::replace;
  ojson header = ojson::object();
  if (!event_id.empty()) header["event_id"] = event_id;
  std::string out = header.dump() + "\n";
  for (const auto& item : items) {
    out += ojson{{"type", item.type}}.dump() + "\n";
    // Dumped compact (-1) with nlohmann's replace handler, so invalid UTF-8 becomes U+FFFD instead
    // of throwing; payload must point at a live JSON value for the whole call.
    out += item.payload->dump(-1, ' ', false, kReplace) + "\n";
  }
  return out;
}

}  // namespace lumvane::base

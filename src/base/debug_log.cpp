/*
 * Each log line is escaped when needed, written to stderr, appended to a mutex-guarded ring of at
 * most kDebugLogCapacity entries, and then passed to the optional sink. Readers copy or clear the
 * ring under the same mutex; the sink pointer and the emit switch are atomics read without that
 * lock.
 */
#include "base/debug_log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/env_files.h"
#include "base/fd_write.h"
#include "base/time_text.h"
#include "base/no_destructor.h"
#include "base/utf8.h"

namespace lumvane::base {

namespace {

struct Ring {
  std::mutex mu;
  // Guarded by mu.
  std::deque<DebugLogEntry> entries;
};

Ring& ring() {
  static NoDestructor<Ring> r;
  return *r;
}

std::atomic<bool> g_emit{false};
std::atomic<DebugLogSink> g_sink{nullptr};


void write_stderr_line(const std::string& message) {
  std::string line = message;
  line.push_back('\n');
  // One write per line so lines from different threads do not interleave.
  (void)write_all_to_fd(STDERR_FILENO, line.data(), line.size());
}

// Flags any byte outside printable ASCII, so every line holding non-ASCII text takes the slower
// escape path even when it ends up unchanged.
bool needs_escape(std::string_view message) {
  for (char ch : message) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F) return true;
  }
  return false;
}

void append_escape(std::string& out, std::uint32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (cp) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (cp < 0x80) {
    out += "\\x";
  } else {
    out += "\\u00";
  }
  out.push_back(kHex[(cp >> 4) & 0xF]);
  out.push_back(kHex[cp & 0xF]);
}

}  // namespace

std::string escape_log_line(std::string_view message) {
  if (!needs_escape(message)) return std::string(message);
  const std::string text = to_utf8_lossy(message);
  std::string out;
  out.reserve(text.size() + 16);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto d = decode_utf8_prefix(rest);
    // Lossy conversion left only valid sequences.
    const std::uint32_t cp = d ? d->cp : 0xFFFD;
    const std::size_t len = d ? d->len : 1;
    // Each code point is tested, not each byte, so a two-byte C1 control is escaped as one unit
    // while other multibyte characters are copied whole.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      append_escape(out, cp);
    } else {
      out.append(rest.substr(0, len));
    }
    rest.remove_prefix(len);
  }
  return out;
}

nlohmann::ordered_json to_json(const DebugLogEntry& entry) {
  return {{"tsMs", entry.ts_ms}, {"message", entry.message}};
}

void push_debug_log(std::string message) {
  // Valid UTF-8 without control characters: the ring feeds JSON answers and
  // events, and a newline in a file name must not forge a second line.
  if (needs_escape(message)) message = escape_log_line(message);
  write_stderr_line(message);
  DebugLogEntry entry{now_ms(), std::move(message)};
  {
    Ring& r = ring();
    std::lock_guard lock(r.mu);
    if (r.entries.size() >= kDebugLogCapacity) r.entries.pop_front();
    r.entries.push_back(entry);
  }
  // The sink gets the local entry after the lock is released, so a slow sink does not hold the
  // ring's mutex.
  if (DebugLogSink sink = g_sink.load(std::memory_order_acquire)) sink(entry);
}

void set_debug_log_sink(DebugLogSink sink) { g_sink.store(sink, std::memory_order_release); }

std::vector<DebugLogEntry> get_debug_logs() {
  Ring& r = ring();
  std::lock_guard lock(r.mu);
  return {r.entries.begin(), r.entries.end()};
}

void clear_debug_logs() {
  Ring& r = ring();
  std::lock_guard lock(r.mu);
  r.entries.clear();
}

void set_debug_log_emit(bool enabled) { g_emit.store(enabled, std::memory_order_relaxed); }

bool debug_log_emit_enabled() { return g_emit.load(std::memory_order_relaxed); }

}  // namespace lumvane::base

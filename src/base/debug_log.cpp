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

}  // namespace

nlohmann::ordered_json to_json(const DebugLogEntry& entry) {
  return {{"tsMs", entry.ts_ms}, {"message", entry.message}};
}

void push_debug_log(std::string message) {
  write_stderr_line(message);
  // The ring feeds JSON answers and events: keep it valid UTF-8 (a file path
  // may not be), so reading the log can never fail.
  if (!is_valid_utf8(message)) {
    auto quoted = nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    message = nlohmann::json::parse(quoted).get<std::string>();
  }
  DebugLogEntry entry{now_ms(), std::move(message)};
  {
    Ring& r = ring();
    std::lock_guard lock(r.mu);
    if (r.entries.size() >= kDebugLogCapacity) r.entries.pop_front();
    r.entries.push_back(entry);
  }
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

/*
 * Answers process questions about the host program by asking ProcessControl about the process name
 * that LightroomHost reports, and runs the hand-off's two timed waits. All waiting goes through
 * the injected Clock, so a fake clock decides how time passes. wait_for_lightroom_catalog searches
 * the console log from a byte offset, so an earlier console_log_size result skips the lines
 * written before it. close_lightroom escalates from a quit request to a forced end.
 */
#include "export/lightroom/lightroom_process.h"

#include <string>
#include <system_error>

#include "base/file_io.h"

namespace lumvane::exporting::lightroom {

namespace fs = std::filesystem;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Poll interval for both waits; the 14 s graceful window is about 35 polls.
constexpr milliseconds kProcessPoll{400};
// Once the process runs, success comes after 25 whole seconds even if the catalog line never
// appears.
constexpr seconds kCatalogFallback{25};
constexpr seconds kGracefulQuit{14};
constexpr seconds kAfterForcedQuit{1};

// Truncates toward zero, so 25.9 s reads as 25 s; both timeouts compare whole seconds.
seconds whole_seconds_since(Clock& clock, std::chrono::steady_clock::time_point start) {
  return duration_cast<seconds>(clock.now() - start);
}

// Whether the log holds the catalog line past `offset`; false when it
// cannot be read as UTF-8 text.
bool log_shows_catalog_opened(const std::optional<fs::path>& log, std::uint64_t offset) {
  if (!log) return false;
  auto text = base::read_utf8_file(*log);
  if (!text) return false;
  // The line is ASCII, so a byte search from inside a multi-byte character
  // still finds it.
  const std::size_t from = text->size() >= offset ? static_cast<std::size_t>(offset) : 0;
  return text->find(kCatalogOpenedLine, from) != std::string::npos;
}

}  // namespace

bool is_lightroom_running(const LightroomSystem& system) {
  return system.processes.any_running(system.host.process_name());
}

bool lightroom_running_for_at_least(const LightroomSystem& system, std::uint64_t seconds) {
  const std::optional<std::uint64_t> age = system.processes.oldest_age_seconds(system.host.process_name());
  // An unknown age, whether no process runs or uptime cannot be read, gives false.
  return age && *age >= seconds;
}

Status launch_lightroom(const LightroomSystem& system, const fs::path& executable) {
  if (Status s = system.processes.launch(executable); !s) {
    return Error{"Couldn't open Lightroom Classic: " + s.message()};
  }
  return Status::ok();
}

std::optional<fs::path> lightroom_console_log_path(const LightroomSystem& system) {
  return system.host.console_log_path();
}

std::uint64_t console_log_size(const LightroomSystem& system) {
  const std::optional<fs::path> log = lightroom_console_log_path(system);
  if (!log) return 0;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*log, ec);
  // A failing size query gives 0, and the catalog search then covers the whole log.
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// The log path is read once. Each pass checks the limit first, so the limit takes precedence over
// both success paths. At the limit, a running process still succeeds without the catalog line.
Status wait_for_lightroom_catalog(const LightroomSystem& system, seconds limit, std::uint64_t offset) {
  Clock& clock = system.clock;
  const auto start = clock.now();
  const std::optional<fs::path> log = lightroom_console_log_path(system);
  for (;;) {
    if (clock.now() - start >= limit) {
      if (is_lightroom_running(system)) return Status::ok();
      return Error{"Couldn't open Lightroom Classic."};
    }
    if (is_lightroom_running(system)) {
      if (log_shows_catalog_opened(log, offset)) return Status::ok();
      if (whole_seconds_since(clock, start) >= kCatalogFallback) return Status::ok();
    }
    clock.sleep_for(kProcessPoll);
  }
}

Status close_lightroom(const LightroomSystem& system) {
  Clock& clock = system.clock;
  const std::string name = system.host.process_name();
  system.processes.request_quit(name);
  const auto start = clock.now();
  while (is_lightroom_running(system)) {
    // Strictly greater, so polling goes on until 15 whole seconds have passed.
    if (whole_seconds_since(clock, start) > kGracefulQuit) break;
    clock.sleep_for(kProcessPoll);
  }
  if (is_lightroom_running(system)) {
    system.processes.force_quit(name);
    // Gives the forced end a second to take effect before the final check.
    clock.sleep_for(kAfterForcedQuit);
  }
  if (is_lightroom_running(system)) return Error{"Couldn't close Lightroom Classic. Quit it, then export again."};
  return Status::ok();
}

}  // namespace lumvane::exporting::lightroom

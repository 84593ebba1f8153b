// ProcessControl over /proc and signals: the user's own processes by
// executable name, started with posix_spawn (no shell) and a scrubbed
// environment, asked to quit with SIGTERM and ended with SIGKILL.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/lightroom/lightroom_ports.h"

namespace lumvane::exporting::lightroom {

struct ProcStat {
  char state = '?';
  std::uint64_t start_ticks = 0;  // clock ticks after boot
};

// The state and start time of a /proc/<pid>/stat line; none when it does
// not read as one. The command name may hold spaces and parentheses.
std::optional<ProcStat> parse_proc_stat(std::string_view line);

// Whole seconds a process started `start_ticks` after boot has run at
// `uptime_seconds` after boot; 0 for a start that reads as later.
std::uint64_t process_age_seconds(std::uint64_t start_ticks, double uptime_seconds, long ticks_per_second);

class ProcProcessControl : public ProcessControl {
 public:
  ProcProcessControl() = default;
  ProcProcessControl(const ProcProcessControl&) = delete;
  ProcProcessControl& operator=(const ProcProcessControl&) = delete;

  bool any_running(const std::string& process_name) override;
  std::optional<std::uint64_t> oldest_age_seconds(const std::string& process_name) override;
  Status launch(const std::filesystem::path& executable) override;
  void request_quit(const std::string& process_name) override;
  void force_quit(const std::string& process_name) override;

 private:
  struct Found {
    pid_t pid;
    std::uint64_t start_ticks;
  };
  // Live processes of this user whose executable has that file name, after
  // reaping the children this object started that have ended.
  std::vector<Found> find(const std::string& process_name);
  void signal_all(const std::string& process_name, int signal);
  void reap_ended_children();

  std::mutex mu_;
  // Guarded by mu_.
  std::vector<pid_t> children_;
};

}  // namespace lumvane::exporting::lightroom

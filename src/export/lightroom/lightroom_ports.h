// What the Lightroom hand-off needs of the system it runs on, as narrow
// ports: where Lightroom Classic and its files are, a link opener, the
// user's processes and the time. linux_lightroom.h gives this system's;
// tests hand in a host around a stand-in program and a fake clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace lumvane::exporting::lightroom {

// Where Lightroom Classic and its files are. Implementations are thread-safe.
class LightroomHost {
 public:
  virtual ~LightroomHost() = default;
  // Whether Lightroom Classic can exist here, and the platform's name as
  // the front-end reads it.
  virtual bool platform_supported() const = 0;
  virtual std::string platform_name() const = 0;
  // The Lightroom Classic executable installed on the machine, if any; the
  // only program the hand-off ever starts.
  virtual std::optional<std::filesystem::path> find_executable() const = 0;
  // Lightroom's folder of installed plug-ins; none where unknown.
  virtual std::optional<std::filesystem::path> modules_folder() const = 0;
  // The folder of Lightroom's preference files ("*.agprefs"); none where unknown.
  virtual std::optional<std::filesystem::path> preference_folder() const = 0;
  // Lightroom's console log; none where unknown.
  virtual std::optional<std::filesystem::path> console_log_path() const = 0;
  // The executable's file name as the process table shows it.
  virtual std::string process_name() const = 0;
};

// Opens a link with the handler the system has for its scheme.
class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  // Runs the handler with the link as its one argument and waits for it:
  // its exit code, or the text of the error that kept it from starting.
  virtual Result<int> open_link(const std::string& link) = 0;
};

// The current user's own processes of one executable name. Zombies never
// count as running.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual bool any_running(const std::string& process_name) = 0;
  // Whole seconds since the oldest of them started; none when none runs.
  virtual std::optional<std::uint64_t> oldest_age_seconds(const std::string& process_name) = 0;
  // Starts the executable without arguments or a shell and does not wait
  // for it; the start error's text otherwise.
  virtual Status launch(const std::filesystem::path& executable) = 0;
  // Asks each of them to quit.
  virtual void request_quit(const std::string& process_name) = 0;
  // Ends each of them by force.
  virtual void force_quit(const std::string& process_name) = 0;
};

// Time for the hand-off's waits and names.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  // Whole seconds since 1970-01-01 UTC; 0 for a clock set before then.
  virtual std::int64_t unix_seconds() = 0;
};

// Everything a hand-off runs on. The ports outlive it.
struct LightroomSystem {
  LightroomSystem(LightroomHost& host, ShellOpener& opener, ProcessControl& processes, Clock& clock,
                  std::filesystem::path system_temp, std::vector<std::filesystem::path> plugin_sources)
      : host(host),
        opener(opener),
        processes(processes),
        clock(clock),
        system_temp(std::move(system_temp)),
        plugin_sources(std::move(plugin_sources)) {}
  LightroomSystem(const LightroomSystem&) = delete;
  LightroomSystem& operator=(const LightroomSystem&) = delete;

  LightroomHost& host;
  ShellOpener& opener;
  ProcessControl& processes;
  Clock& clock;
  // The system temporary folder; ship folders go into the program's private
  // folder inside it.
  std::filesystem::path system_temp;
  // Where the shipped plug-in folder may be, in order.
  std::vector<std::filesystem::path> plugin_sources;
  // Set while a hand-off runs: two would share the one import request file.
  std::atomic<bool> handoff_running{false};
};

}  // namespace lumvane::exporting::lightroom

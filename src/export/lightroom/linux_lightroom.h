// The hand-off's ports on Linux. Lightroom Classic does not exist here: the
// host says so, and detection and the hand-off stop before anything is
// written. The opener, process control and clock are real.
#pragma once

#include <filesystem>
#include <string>

#include "export/lightroom/lightroom_ports.h"

namespace lumvane::exporting::lightroom {

class LinuxLightroomHost : public LightroomHost {
 public:
  bool platform_supported() const override { return false; }
  std::string platform_name() const override { return "linux"; }
  std::optional<std::filesystem::path> find_executable() const override { return std::nullopt; }
  std::optional<std::filesystem::path> modules_folder() const override { return std::nullopt; }
  std::optional<std::filesystem::path> preference_folder() const override { return std::nullopt; }
  std::optional<std::filesystem::path> console_log_path() const override { return std::nullopt; }
  std::string process_name() const override { return "Lightroom"; }
};

// Runs a link handler program (xdg-open unless told otherwise) found on
// PATH, with the link as its one argument and the scrubbed environment of
// base/child_environment.h, and waits for it.
class SpawnShellOpener : public ShellOpener {
 public:
  explicit SpawnShellOpener(std::string handler = "xdg-open") : handler_(std::move(handler)) {}
  Result<int> open_link(const std::string& link) override;

 private:
  std::string handler_;
};

class SystemClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override;
  std::int64_t unix_seconds() override;
};

// This program's folder of the shipped plug-in, in candidate order: the
// source tree's in development builds, then those beside the executable.
std::vector<std::filesystem::path> installed_plugin_candidates();

// The process-wide hand-off system of this machine.
LightroomSystem& linux_lightroom_system();

}  // namespace lumvane::exporting::lightroom

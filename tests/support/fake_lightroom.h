// The hand-off's ports around the stand-in Lightroom (tests/programs/
// fake_lightroom.cpp): a host whose folders are all under a test folder, the
// real opener and process control aimed at a private copy of the stand-in,
// and a fake clock on which the minutes-long waits pass in moments.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "export/lightroom/lightroom_ports.h"
#include "export/lightroom/linux_lightroom.h"
#include "export/lightroom/proc_process_control.h"

namespace lumvane::testing {

// Time that passes only when slept, each sleep also yielding a fortieth of
// it in real time so that other processes can act meanwhile; a sleep of a
// second or more (the wait after a forced quit) yields a quarter, time
// enough for the system to end a killed process on a busy machine.
class FakeClock : public exporting::lightroom::Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return start_ + elapsed(); }
  void sleep_for(std::chrono::milliseconds d) override {
    elapsed_ms_ += d.count();
    const auto real = d >= std::chrono::seconds(1) ? d / 4 : std::max(d / 40, std::chrono::milliseconds(1));
    std::this_thread::sleep_for(real);
  }
  std::int64_t unix_seconds() override {
    return 1'700'000'000 + std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
  }
  std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(elapsed_ms_.load()); }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::time_point() + std::chrono::hours(1000);
  std::atomic<std::int64_t> elapsed_ms_{0};
};

struct FakeLightroomOptions {
  std::string take = "always";  // always | never | second
  bool ignore_sigterm = false;
  bool catalog_line = true;
};

// A copy of the stand-in under `root`/bin with a name of its own (so tests
// running side by side never see each other's), its settings, and the
// folders Lightroom would have: appdata/Modules, appdata/Preferences and the
// console log appdata/lrc_console.log.
class FakeLightroom {
 public:
  FakeLightroom(const std::filesystem::path& root, const FakeLightroomOptions& options) : root_(root) {
    namespace fs = std::filesystem;
    static std::atomic<int> counter{0};
    fs::create_directories(root / "bin");
    fs::create_directories(modules());
    fs::create_directories(preferences());
    fs::create_directories(state());
    exe_ = root / "bin" / ("fake-lr-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::copy_file(LUMVANE_FAKE_LIGHTROOM, exe_);
    std::ofstream conf(exe_.string() + ".conf");
    conf << "state_dir=" << state().string() << "\n"
         << "console_log=" << console_log().string() << "\n"
         << "plugin_dir=" << (modules() / "com.lumvane.export.lrplugin").string() << "\n"
         << "take=" << options.take << "\n"
         << "ignore_sigterm=" << (options.ignore_sigterm ? 1 : 0) << "\n"
         << "catalog_line=" << (options.catalog_line ? 1 : 0) << "\n";
  }
  // Ends whatever copy of this stand-in still runs.
  ~FakeLightroom() { exporting::lightroom::ProcProcessControl().force_quit(exe_.filename().string()); }
  FakeLightroom(const FakeLightroom&) = delete;
  FakeLightroom& operator=(const FakeLightroom&) = delete;

  const std::filesystem::path& exe() const { return exe_; }
  std::filesystem::path modules() const { return root_ / "appdata" / "Modules"; }
  std::filesystem::path preferences() const { return root_ / "appdata" / "Preferences"; }
  std::filesystem::path console_log() const { return root_ / "appdata" / "lrc_console.log"; }
  std::filesystem::path state() const { return root_ / "fake-state"; }
  std::filesystem::path plugin_dir() const { return modules() / "com.lumvane.export.lrplugin"; }

  // What the stand-in noted: "launch N", "quit", "import <folder>".
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    std::ifstream in(state() / "events.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path exe_;
};

// What it reports comes from the stand-in; a test may change the members
// ending in "_" to make it report otherwise.
class TestLightroomHost : public exporting::lightroom::LightroomHost {
 public:
  explicit TestLightroomHost(const FakeLightroom& fake)
      : fake_(fake), executable_(fake.exe()), modules_(fake.modules()), console_log_(fake.console_log()) {}
  bool platform_supported() const override { return true; }
  std::string platform_name() const override { return "test"; }
  std::optional<std::filesystem::path> find_executable() const override { return executable_; }
  std::optional<std::filesystem::path> modules_folder() const override { return modules_; }
  std::optional<std::filesystem::path> preference_folder() const override { return fake_.preferences(); }
  std::optional<std::filesystem::path> console_log_path() const override { return console_log_; }
  std::string process_name() const override { return fake_.exe().filename().string(); }

  const FakeLightroom& fake_;
  std::optional<std::filesystem::path> executable_;
  std::optional<std::filesystem::path> modules_;
  std::optional<std::filesystem::path> console_log_;
};

// The real process control, with every process `extra_age` older than it is.
class AgedProcessControl : public exporting::lightroom::ProcessControl {
 public:
  bool any_running(const std::string& name) override { return real_.any_running(name); }
  std::optional<std::uint64_t> oldest_age_seconds(const std::string& name) override {
    auto age = real_.oldest_age_seconds(name);
    if (age) *age += extra_age_seconds;
    return age;
  }
  Status launch(const std::filesystem::path& exe) override { return real_.launch(exe); }
  void request_quit(const std::string& name) override { real_.request_quit(name); }
  void force_quit(const std::string& name) override { real_.force_quit(name); }

  std::uint64_t extra_age_seconds = 0;

 private:
  exporting::lightroom::ProcProcessControl real_;
};

// The stand-in, the test host, the ports and a hand-off system over them,
// with ship folders under `root`/tmp and the plug-in from the source tree.
struct LightroomRig {
  explicit LightroomRig(const std::filesystem::path& root, const FakeLightroomOptions& options = {})
      : fake(root, options),
        host(fake),
        opener(fake.exe().string()),
        system(host, opener, processes, clock, root / "tmp",
               {std::filesystem::path(LUMVANE_SOURCE_DIR) / "resources" / "lumvane-lightroom-plugin"}) {
    std::filesystem::create_directories(root / "tmp");
  }

  FakeLightroom fake;
  TestLightroomHost host;
  exporting::lightroom::SpawnShellOpener opener;
  AgedProcessControl processes;
  FakeClock clock;
  exporting::lightroom::LightroomSystem system;
};

}  // namespace lumvane::testing

// Starts the real lumvaneai in its window on a test X display, with its
// folders in `dir` and no keyring, running `probe` in the page once it loads.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

namespace lumvane::testing {

inline std::unique_ptr<ChildProcess> start_window_program(const TempDir& dir, const XvfbDisplay& display,
                                                          const std::string& probe) {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{LUMVANE_BINARY},
      std::map<std::string, std::optional<std::string>>{
          {"DISPLAY", display.name()},
          {"LUMVANE_SHELL", std::nullopt},
          {"LUMVANE_WINDOW_PROBE", probe},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_CACHE_HOME", (dir / "cache").string()},
          {"XDG_CONFIG_HOME", (dir / "config").string()},
          {"SENTRY_DSN", std::nullopt},
          // No keyring here: the session tokens stay in memory.
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}},
      dir.path().string());
}

}  // namespace lumvane::testing

// Runs the real lumvaneai in its window under Xvfb and reads answers back
// from the page it shows.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs in the page once it has loaded: waits for the start page to settle,
// then calls through the same global the front-end's client uses.
constexpr const char* kProbe = R"JS(
const ipc = window.__LUMVANE_IPC__;
const settle = async () => {
  for (let i = 0; i < 200; i++) {
    const el = document.querySelector("[data-shell-status]");
    if (el && el.dataset.shellStatus !== "pending") return el;
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;
};
const status = await settle();
const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));
const fetchAsset = async (path) => {
  const response = await fetch(ipc.convertFileSrc(path));
  return { status: response.status, text: await response.text() };
};
return {
  title: document.title,
  status: status && status.dataset.shellStatus,
  statusText: status && status.textContent,
  logs: await outcome(ipc.invoke("get_debug_logs", {})),
  badArgs: await outcome(ipc.invoke("set_debug_log_emit", { enabled: "yes" })),
  unknown: await outcome(ipc.invoke("Auth_me", {})),
  version: await outcome(ipc.invoke("plugin:app|version", {})),
  refused: await outcome(ipc.invoke("plugin:window|set_title", { title: "x" })),
  notBuilt: await outcome(ipc.invoke("plugin:store|load", {})),
  inScope: await fetchAsset(inScope),
  outside: await fetchAsset(outside),
  escape: await fetchAsset(escape),
};
)JS";

TEST(WindowHostE2E, OpensTheCentredWindowAndAnswersThePageThroughTheRealShell) {
  testing::TempDir dir;
  testing::XvfbDisplay display(dir.path(), 1280, 800);

  const fs::path app_data = dir / "data/com.lumvane.ai";
  fs::create_directories(app_data / "previews");
  std::ofstream(app_data / "previews/in-scope.txt") << "preview bytes";
  std::ofstream(dir / "outside.txt") << "private";
  fs::create_symlink(dir / "outside.txt", app_data / "previews/escape.txt");

  const std::string probe = "const inScope = " + json((app_data / "previews/in-scope.txt").string()).dump() +
                            ", outside = " + json((dir / "outside.txt").string()).dump() +
                            ", escape = " + json((app_data / "previews/escape.txt").string()).dump() +
                            ";" + kProbe;
  testing::ChildProcess app({LUMVANE_BINARY},
                            {{"DISPLAY", display.name()},
                             {"LUMVANE_SHELL", std::nullopt},
                             {"LUMVANE_WINDOW_PROBE", probe},
                             {"XDG_DATA_HOME", (dir / "data").string()},
                             {"XDG_CACHE_HOME", (dir / "cache").string()},
                             {"XDG_CONFIG_HOME", (dir / "config").string()},
                             {"SENTRY_DSN", std::nullopt}},
                            dir.path().string());

  auto line = app.read_line(std::chrono::seconds(60));
  ASSERT_TRUE(line) << app.stderr_text();
  json answer = json::parse(*line);
  ASSERT_TRUE(answer.contains("probe")) << answer;
  const json& page = answer["probe"];
  EXPECT_EQ(page["title"], "Lumvane AI");
  EXPECT_EQ(page["status"], "connected");
  EXPECT_EQ(page["statusText"], "Connected to the desktop app.");
  EXPECT_TRUE(page["logs"]["value"].is_array()) << page["logs"];
  EXPECT_EQ(page["badArgs"]["error"].get<std::string>().rfind(
                "invalid args `enabled` for command `set_debug_log_emit`: ", 0),
            0u);
  EXPECT_EQ(page["unknown"], json({{"error", "Command Auth_me not found"}}));
  EXPECT_EQ(page["version"], json({{"value", "0.2.5"}}));
  EXPECT_EQ(page["refused"], json({{"error", "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(page["notBuilt"], json({{"error", "Command load not found"}}));
  EXPECT_EQ(page["inScope"], json({{"status", 200}, {"text", "preview bytes"}}));
  EXPECT_EQ(page["outside"]["status"], 403);
  EXPECT_EQ(page["escape"]["status"], 403);

  // The window is drawn a frame after the page settles: wait for it with a deadline.
  const testing::Rect centred{(1280 - 740) / 2, (800 - 540) / 2, 740, 540};
  // The start page's light text on the dark page: some pixel of the window is bright.
  auto shows_text = [&](const testing::Screenshot& s) {
    for (int y = centred.y; y < centred.y + centred.height; ++y)
      for (int x = centred.x; x < centred.x + centred.width; ++x)
        if ((s.at(x, y) & 0xff) > 0x80) return true;
    return false;
  };
  testing::Screenshot shot;
  testing::Rect window;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    shot = display.screenshot();
    window = testing::bounds_of_content(shot, 0xffffff);
    if (window == centred && shot.at(centred.x + 2, centred.y + 2) == 0x121212 && shows_text(shot)) break;
    app.stderr_text();
  }
  EXPECT_TRUE(testing::save_png(shot, fs::path(LUMVANE_TEST_ARTIFACTS) / "window-start-page.png"));
  EXPECT_EQ(window, centred) << window.x << "," << window.y << " " << window.width << "x" << window.height;
  EXPECT_EQ(shot.at(centred.x + 2, centred.y + 2), 0x121212u);
  EXPECT_TRUE(shows_text(shot));
}

}  // namespace
}  // namespace lumvane

// Runs the real lumvaneai in its window under Xvfb and reads answers back
// from the page it shows.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/sign_in_probe.h"
#include "support/window_program.h"
#include "support/x_keyboard.h"
#include "support/xvfb_display.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Then calls through the same global the front-end's client uses.
constexpr const char* kProbe = R"JS(
const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));
const fetchAsset = async (path) => {
  const response = await fetch(ipc.convertFileSrc(path));
  return { status: response.status, text: await response.text() };
};
return {
  title: document.title,
  firstTitle,
  signedIn: frame !== null,
  dialogs: document.querySelectorAll('[role="dialog"]').length,
  menus: [...document.querySelectorAll("[data-menu-title]")].map((e) => e.textContent),
  badArgs: await outcome(ipc.invoke("set_debug_log_emit", { enabled: "yes" })),
  unknown: await outcome(ipc.invoke("Auth_me", {})),
  version: await outcome(ipc.invoke("plugin:app|version", {})),
  refused: await outcome(ipc.invoke("plugin:window|set_title", { title: "x" })),
  notBuilt: await outcome(ipc.invoke("plugin:updater|download", {})),
  inScope: await fetchAsset(inScope),
  outside: await fetchAsset(outside),
  escape: await fetchAsset(escape),
  secret: await fetchAsset(secret),
  deep: await fetch("ipc://localhost/" + encodeURIComponent("plugin:app|version"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: '{"x":' + "[".repeat(100000) + "]".repeat(100000) + "}",
  }).then(async (r) => ({ status: r.status, body: await r.json() })),
};
)JS";

TEST(WindowHostE2E, ANewUserRegistersAndReachesTheSignedInFrameInTheRealWindow) {
  testing::TempDir dir;
  testing::XvfbDisplay display(dir.path(), 1280, 800);

  const fs::path app_data = dir / "data/com.lumvane.ai";
  // The previews folder holds the one file the page may fetch.
  fs::create_directories(app_data / "previews");
  std::ofstream(app_data / "previews/in-scope.txt") << "preview bytes";
  std::ofstream(dir / "outside.txt") << "private";
  // A link inside previews that points at the outside file; fetching through it must be refused,
  // like fetching the outside file directly.
  fs::create_symlink(dir / "outside.txt", app_data / "previews/escape.txt");

  // Each path is dumped as JSON, giving a quoted and escaped JavaScript string literal. The
  // sign-in probe runs before kProbe, which reads these four names.
  const std::string probe = "const inScope = " + json((app_data / "previews/in-scope.txt").string()).dump() +
                            ", outside = " + json((dir / "outside.txt").string()).dump() +
                            ", escape = " + json((app_data / "previews/escape.txt").string()).dump() +
                            ", secret = " + json((app_data / "auth_jwt_secret").string()).dump() +
                            ";" + testing::kSignInProbe + kProbe;
  auto app = testing::start_window_program(dir, display, probe);

  auto line = app->read_line(std::chrono::seconds(60));
  ASSERT_TRUE(line) << app->stderr_text();
  json answer = json::parse(*line);
  ASSERT_TRUE(answer.contains("probe")) << answer;
  const json& page = answer["probe"];
  EXPECT_EQ(page["title"], "Lumvane AI");
  EXPECT_EQ(page["firstTitle"], "Welcome to Lumvane!");
  EXPECT_EQ(page["signedIn"], true) << app->stderr_text();
  EXPECT_EQ(page["dialogs"], 0);
  EXPECT_EQ(page["menus"], json::parse(R"(["File","Edit","Photo","View","Help"])"));
  // Only the message's start is fixed; the text after it is not checked.
  EXPECT_EQ(page["badArgs"]["error"].get<std::string>().rfind(
                "invalid args `enabled` for command `set_debug_log_emit`: ", 0),
            0u);
  EXPECT_EQ(page["unknown"], json({{"error", "Command Auth_me not found"}}));
  EXPECT_EQ(page["version"], json({{"value", "0.2.5"}}));
  EXPECT_EQ(page["refused"], json({{"error", "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(page["notBuilt"], json({{"error", "Command download not found"}}));
  EXPECT_EQ(page["inScope"], json({{"status", 200}, {"text", "preview bytes"}}));
  // The outside file and the link to it are both refused with 403, so the link does not get around
  // the folder's limit.
  EXPECT_EQ(page["outside"]["status"], 403);
  EXPECT_EQ(page["escape"]["status"], 403);
  // The signing secret beside the previews is not the page's to read.
  EXPECT_EQ(page["secret"]["status"], 403);
  // The body nests 100,000 arrays, far past the 128-level limit, and is refused with 400 before
  // the command runs.
  EXPECT_EQ(page["deep"], json({{"status", 400}, {"body", "JSON nests deeper than 128 levels"}}));

  // The window is drawn a frame after the page settles: wait for it with a deadline
  // long enough for a loaded machine (the loop leaves as soon as the frame is right).
  const testing::Rect centred{(1280 - 740) / 2, (800 - 540) / 2, 740, 540};
  // The signed-in frame: the title bar's drag region and the page's background.
  auto title_bar = [&](const testing::Screenshot& s) { return s.at(centred.x + 400, centred.y + 15); };
  // One pixel in the page area, well below the 30-pixel bar.
  auto page_area = [&](const testing::Screenshot& s) { return s.at(centred.x + 370, centred.y + 300); };
  // The logo's light letters in the title bar.
  auto shows_logo = [&](const testing::Screenshot& s) {
    for (int y = centred.y; y < centred.y + 30; ++y)
      for (int x = centred.x; x < centred.x + 140; ++x)
        if ((s.at(x, y) & 0xff) > 0xc0) return true;
    return false;
  };
  testing::Screenshot shot;
  testing::Rect window;
  // Screenshots are taken every 100 ms for at most 30 seconds, stopping once the bounds, both
  // colours and the logo all match.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    shot = display.screenshot();
    window = testing::bounds_of_content(shot, 0xffffff);
    if (window == centred && title_bar(shot) == 0x181818 && page_area(shot) == 0x1c1c1c && shows_logo(shot)) break;
    app->stderr_text();
  }
  // The last screenshot is saved whether or not the loop matched.
  EXPECT_TRUE(testing::save_png(shot, fs::path(LUMVANE_TEST_ARTIFACTS) / "window-signed-in.png"));
  // These checks repeat the loop's conditions one by one, so a timeout shows which part differed.
  EXPECT_EQ(window, centred) << window.x << "," << window.y << " " << window.width << "x" << window.height;
  EXPECT_EQ(title_bar(shot), 0x181818u);
  EXPECT_EQ(page_area(shot), 0x1c1c1cu);
  EXPECT_TRUE(shows_logo(shot));
}

TEST(WindowHostE2E, TheFolderDialogAnswersTheFolderTheUserTypesAndNothingWhenCancelled) {
  testing::TempDir dir;
  testing::XvfbDisplay display(dir.path(), 1280, 800);
  const fs::path folder = dir / "Shoots/Sharma";
  fs::create_directories(folder);

  // The two dialogs are opened one after the other with the same title, which type_into_window
  // uses to find each one.
  const std::string probe = std::string(testing::kSignInProbe) + R"JS(
const ask = () => ipc.invoke("plugin:dialog|open", { directory: true, multiple: false, title: "Select import folder" });
return { chosen: await ask(), cancelled: await ask() };
)JS";
  auto app = testing::start_window_program(dir, display, probe);

  // A user types the folder's path into the dialog and presses Return, then
  // closes the second dialog with Escape.
  ASSERT_TRUE(testing::type_into_window(display.name(), "Select import folder", folder.string(),
                                        testing::FinalKey::Return, std::chrono::seconds(60)))
      << app->stderr_text();
  // The second dialog gets no text and is closed with Escape.
  ASSERT_TRUE(testing::type_into_window(display.name(), "Select import folder", "", testing::FinalKey::Escape,
                                        std::chrono::seconds(20)))
      << app->stderr_text();
  auto line = app->read_line(std::chrono::seconds(30));
  ASSERT_TRUE(line) << app->stderr_text();
  // The chosen folder comes back as its path, and the cancelled dialog comes back as null.
  EXPECT_EQ(json::parse(*line), json({{"probe", {{"chosen", folder.string()}, {"cancelled", nullptr}}}}));
}

}  // namespace
}  // namespace lumvane

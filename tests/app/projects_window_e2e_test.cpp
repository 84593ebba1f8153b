// A new user creates a project in the real window under Xvfb: the folder is
// chosen in the native dialog, the import runs with its banner, and the
// project lands on the home page imported and not yet culled.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/image_fixtures.h"
#include "support/sign_in_probe.h"
#include "support/temp_dir.h"
#include "support/window_program.h"
#include "support/x_keyboard.h"
#include "support/xvfb_display.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs in the window after the sign-in probe: it fills in the new-project dialog, clicks the
// folder button and waits for the chosen folder that the test types into the native dialog. It
// then steps through both Next pages, picks the wedding type, creates the project, waits for the
// culling view or a "complete" banner, returns Home and waits for a card showing 12 photos.
// Because the banner can vanish between polls, a MutationObserver records each distinct "Project
// created." text as it appears.
constexpr const char* kCreateProjectProbe = R"JS(
const text = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
await waitFor(() => byText("p", "No projects yet."));
byText("button", "+ Create New Project").click();
await waitFor(() => document.getElementById("project-name-*"));
type("project-name-*", "Sharma Wedding");
document.querySelector('[aria-label="Select import folder"]').click();
const chosen = await waitFor(() => document.querySelector('[data-testid="chosen-folder"]'), 1200);
const chosenFolder = chosen && chosen.textContent;
const settle = () => new Promise((r) => setTimeout(r, 100));
const enabled = (label) => waitFor(() => {
  const button = byText("button", label);
  return button && !button.disabled ? button : null;
});
(await enabled("Next")).click();
await waitFor(() => byText("p", "Ready to import in the background"));
await settle();
(await enabled("Next")).click();
(await waitFor(() => [...document.querySelectorAll('[role="radio"]')].find((e) => e.textContent.includes("Weddings & Engagements")))).click();
// The banner may be on screen only briefly: note every one that shows.
const banners = [];
const note = () => {
  for (const e of document.querySelectorAll('[role="status"]'))
    if (e.textContent.startsWith("Project created.") && banners.at(-1) !== e.textContent) banners.push(e.textContent);
};
new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
(await enabled("Create Project")).click();
await waitFor(() => document.querySelector('[data-view="cull"]') || banners.some((b) => b.includes("complete")), 1200);
const bannerText = banners[0] ?? null;
byText("button", "Home").click();
const card = await waitFor(() => {
  const c = document.querySelector('[data-testid="project-card"]');
  return c && c.textContent.includes("12 photos") ? c : null;
}, 600);
return { chosenFolder, bannerText, card: card && text('[data-testid="project-card"] span') };
)JS";

TEST(ProjectsWindowE2E, ANewUserCreatesAProjectFromTheWindowAndWatchesItImport) {
  testing::TempDir dir;
  // A 1280x800 virtual display under the test folder hosts the window.
  testing::XvfbDisplay display(dir.path(), 1280, 800);
  const fs::path folder = dir / "Shoots/Sharma";
  fs::create_directories(folder);
  // Twelve small JPEGs, IMG_1001 to IMG_1012; the first colour value is i*20 (20 to 240), so each
  // image differs from the others.
  for (int i = 1; i <= 12; ++i) {
    std::ofstream out(folder / ("IMG_" + std::to_string(1000 + i) + ".jpg"), std::ios::binary);
    const std::string jpeg = testing::make_jpeg(testing::solid_image(96, 64, static_cast<std::uint8_t>(i * 20), 90, 40));
    out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
  }

  // The sign-in probe runs first and the create-project probe is appended to it, so both share one
  // script.
  auto app = testing::start_window_program(dir, display, std::string(testing::kSignInProbe) + kCreateProjectProbe);
  // Answers the native folder dialog the probe opened: the folder path is typed into the window
  // titled "Select import folder" and confirmed with Return, waiting up to 60 s for that window.
  ASSERT_TRUE(testing::type_into_window(display.name(), "Select import folder", folder.string(),
                                        testing::FinalKey::Return, std::chrono::seconds(60)))
      << app->stderr_text();
  // The probe's result comes back as one JSON line under "probe".
  auto line = app->read_line(std::chrono::seconds(90));
  ASSERT_TRUE(line) << app->stderr_text();
  const json answer = json::parse(*line);
  ASSERT_TRUE(answer.contains("probe")) << answer;
  const json& page = answer["probe"];
  EXPECT_EQ(page["chosenFolder"], folder.string());
  // A null bannerText becomes an empty string.
  const std::string banner = page["bannerText"].is_string() ? page["bannerText"].get<std::string>() : "";
  // No banner at all when the 12 files were done before the album opened: it
  // then opens on the culling view.
  EXPECT_TRUE(banner.empty() || banner.rfind("Project created. Indexing photos in background\u2026", 0) == 0 ||
              banner == "Project created. Indexing complete \u2014 12 files processed (12 valid, 0 invalid).")
      << banner;
  // card is null when no card reached "12 photos" in time.
  ASSERT_TRUE(page["card"].is_array()) << page << app->stderr_text();
  const std::vector<std::string> card = page["card"];
  EXPECT_EQ(card.at(0), "Sharma Wedding");
  // The second span starts with the photo count and a bullet.
  EXPECT_EQ(card.at(1).rfind("12 photos \u2022 ", 0), 0u) << card.at(1);
  // The new project carries an "Unculled" label among its spans.
  EXPECT_NE(std::find(card.begin(), card.end(), "Unculled"), card.end());
}

}  // namespace
}  // namespace lumvane

// The undecorated window under Xvfb from the user's side: its first frame is
// the theme's dark background, never a white flash, and before sign-in the
// bar at its top moves it.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/window_program.h"
#include "support/x_pointer.h"
#include "support/xvfb_display.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kScreenWidth = 1280, kScreenHeight = 800;
// The 740x540 window centred on the screen: x = (1280-740)/2 = 270, y = (800-540)/2 = 130.
const testing::Rect kCentred{(kScreenWidth - 740) / 2, (kScreenHeight - 540) / 2, 740, 540};

// True only when all three channels are at least 0xe0; for example 0xf0f0f0 is light and 0x1c1c1c
// is not.
bool is_light(std::uint32_t rgb) { return (rgb >> 16 & 0xff) >= 0xe0 && (rgb >> 8 & 0xff) >= 0xe0 && (rgb & 0xff) >= 0xe0; }

long light_pixels(const testing::Screenshot& shot, const testing::Rect& area) {
  long light = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) light += is_light(shot.at(x, y));
  return light;
}

TEST(WindowFrameE2E, TheFirstFrameAfterStartIsDarkNotWhite) {
  testing::TempDir dir;
  // The root is black, so the first frame the window draws is judged against a background that is
  // not white.
  testing::XvfbDisplay display(dir.path(), kScreenWidth, kScreenHeight, testing::RootColour::Black);
  auto app = testing::start_window_program(dir, display, "");

  // The first screenshot in which the window shows anything on the black root.
  testing::Screenshot first;
  testing::Rect drawn;
  // Screenshots are taken every 5 ms for at most 60 seconds; drawn stays zero-width until content
  // shows against the black root, and that ends the loop.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       drawn.width == 0 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    first = display.screenshot();
    drawn = testing::bounds_of_content(first, 0x000000);
  }
  ASSERT_GT(drawn.width, 0) << "the window never drew: " << app->stderr_text();
  // The first frame is saved as an artifact, whatever the outcome.
  EXPECT_TRUE(testing::save_png(first, fs::path(LUMVANE_TEST_ARTIFACTS) / "window-first-frame.png"));

  // light*20 < all means under 5% of the drawn area is near white. For a 740x540 area (399,600
  // pixels), that allows at most 19,979 light pixels.
  const long light = light_pixels(first, drawn), all = static_cast<long>(drawn.width) * drawn.height;
  EXPECT_LT(light * 20, all) << light << " of " << all << " pixels near white in the first frame at " << drawn.x << ","
                             << drawn.y << " " << drawn.width << "x" << drawn.height;
}

TEST(WindowFrameE2E, ADragOnTheSignInScreensBarMovesTheWindow) {
  testing::TempDir dir;
  testing::XvfbDisplay display(dir.path(), kScreenWidth, kScreenHeight);
  // The probe waits up to 1200 × 50 ms = 60 seconds for the sign-in title. It then returns the
  // bar's box and the aria-labels of its buttons, or null and an empty list when no bar exists.
  const std::string probe = R"JS(
for (let i = 0; i < 1200 && !document.getElementById("sign-in-title"); i++) await new Promise((r) => setTimeout(r, 50));
const bar = document.querySelector('[data-testid="window-bar"]');
const box = bar && bar.getBoundingClientRect();
const buttons = bar ? [...bar.querySelectorAll("button")].map((b) => b.getAttribute("aria-label")) : [];
return { signIn: document.getElementById("sign-in-title") !== null, bar: box && [box.left, box.top, box.width, box.height], buttons };
)JS";
  auto app = testing::start_window_program(dir, display, probe);
  auto line = app->read_line(std::chrono::seconds(90));
  ASSERT_TRUE(line) << app->stderr_text();
  const json answer = json::parse(*line);
  ASSERT_TRUE(answer.contains("probe")) << answer;
  const json& page = answer["probe"];
  ASSERT_EQ(page["signIn"], true) << page;
  EXPECT_EQ(page["buttons"], json::parse(R"(["Minimize","Maximize","Close"])"));
  // The bar must span the page's full 740-pixel width, 30 pixels tall at its top-left, so the
  // press point below lands inside it.
  ASSERT_EQ(page["bar"], json::parse("[0,0,740,30]"));

  // Polls every 100 ms until the window's bounds equal `where` or time runs out, and returns the
  // last bounds seen, so a failure shows where the window actually was.
  auto window_at = [&](const testing::Rect& where, std::chrono::seconds wait) {
    testing::Rect seen;
    for (auto deadline = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      seen = testing::bounds_of_content(display.screenshot(), 0xffffff);
      if (seen == where) break;
    }
    return seen;
  };
  ASSERT_EQ(window_at(kCentred, std::chrono::seconds(10)), kCentred);

  // Press in the bar's empty middle, move 150 right and 100 down, let go.
  const testing::Point from{kCentred.x + 370, kCentred.y + 15};
  ASSERT_TRUE(testing::drag_pointer(display.name(), from, {from.x + 150, from.y + 100}));
  // The window should move by the same offset as the drag, to x 420, y 230.
  const testing::Rect moved{kCentred.x + 150, kCentred.y + 100, kCentred.width, kCentred.height};
  const testing::Rect seen = window_at(moved, std::chrono::seconds(10));
  // For the record: the moved window once its page has drawn again (its light title text).
  testing::Screenshot shot;
  // Screenshots are taken until the moved area shows light pixels or 10 seconds pass; shot keeps
  // the last one taken.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline && light_pixels(shot = display.screenshot(), moved) == 0;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
  }
  EXPECT_TRUE(testing::save_png(shot, fs::path(LUMVANE_TEST_ARTIFACTS) / "window-dragged.png"));
  // The window's bounds are checked only after the artifact is saved, so the picture exists even
  // when this fails.
  EXPECT_EQ(seen, moved) << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height << "\n"
                         << app->stderr_text();
}

}  // namespace
}  // namespace lumvane

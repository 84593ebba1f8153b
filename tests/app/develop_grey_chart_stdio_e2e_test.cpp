// The real lumvaneai through the stdio host develops a generated grey chart
// in an edit session as its sliders move: exposure and contrast follow their
// measured grey response, on the Vulkan device (lavapipe here) and with no
// device, on the CPU reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/eventually.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::uint32_t kChartWidth = 96;
constexpr std::uint32_t kChartHeight = 48;

// Levels 100 (left half) and 200 (right half).
thumbnails::RgbImage grey_chart() {
  thumbnails::RgbImage chart = testing::solid_image(kChartWidth, kChartHeight, 100, 100, 100);
  for (std::uint32_t y = 0; y < kChartHeight; ++y) {
    for (std::uint32_t x = kChartWidth / 2; x < kChartWidth; ++x) {
      std::fill_n(&chart.pixels[(y * kChartWidth + x) * 3], 3, 200);
    }
  }
  return chart;
}

struct ChartLevels {
  int dark = -1;  // developed from 100
  int light = -1;  // developed from 200
};

// Opens the chart in an edit session and sets each of `changes` over the
// session's settings as a slider drag would; returns the live frame's levels
// at the centre of each half, by name.
std::map<std::string, ChartLevels> develop_chart(const std::map<std::string, json>& changes,
                                                 const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::string, ChartLevels> levels;
  testing::TempDir data;
  const fs::path photos = data / "charts";
  fs::create_directories(photos);
  testing::write_file(photos / "grey.png", testing::make_png(grey_chart()));

  testing::StdioSession session(data.path(), env);
  EXPECT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Charts", photos);
  if (!created.contains("resolve")) {
    ADD_FAILURE() << created.dump();
    return levels;
  }
  const std::int64_t album_id = created["resolve"]["albumId"];
  EXPECT_FALSE(session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }).is_null());
  const json listed = session.call("list_photos", {{"request", {{"albumId", album_id}}}})["resolve"];
  if (listed.size() != 1) {
    ADD_FAILURE() << listed.dump();
    return levels;
  }
  const json opened = session.call("open_edit_session", {{"request", {{"albumId", album_id},
                                                                      {"photoId", listed[0]["id"]},
                                                                      {"filePath", listed[0]["filePath"]}}}});
  if (!opened.contains("resolve")) {
    ADD_FAILURE() << opened.dump();
    return levels;
  }
  const json& r = opened["resolve"];
  EXPECT_EQ(r["liveWidth"], kChartWidth);
  const fs::path live = r["liveRgbaPath"].get<std::string>();
  // The warm-up's own live frame first, so it cannot land over ours.
  std::error_code ec;
  EXPECT_TRUE(testing::eventually([&] { return fs::file_size(live, ec) == kChartWidth * kChartHeight * 4; }));

  for (const auto& [name, change] : changes) {
    json settings = r["adjustments"];
    settings.merge_patch(change);
    const json set = session.call("set_edit_adjustments", {{"request", {{"sessionId", r["sessionId"]},
                                                                        {"adjustments", settings},
                                                                        {"interactive", true}}}});
    if (!set.contains("resolve")) {
      ADD_FAILURE() << set.dump();
      continue;
    }
    const std::string frame = testing::read_file(set["resolve"]["previewPath"].get<std::string>());
    if (frame.size() != kChartWidth * kChartHeight * 4) {
      ADD_FAILURE() << name << ": a frame of " << frame.size() << " bytes";
      continue;
    }
    const auto level_at = [&](std::uint32_t x) {
      return int(std::uint8_t(frame[(kChartHeight / 2 * kChartWidth + x) * 4]));
    };
    levels[name] = ChartLevels{level_at(kChartWidth / 4), level_at(kChartWidth * 3 / 4)};
  }
  EXPECT_EQ(session.call("close_edit_session", {{"sessionId", r["sessionId"]}})["resolve"], nullptr);
  EXPECT_EQ(session.finish(), 0);
  return levels;
}

TEST(DevelopGreyChartStdioE2E, ExposureAndContrastFollowTheMeasuredResponseOnTheDeviceAndWithout) {
  const std::map<std::string, json> charts = {{"exposure", {{"exposure", 1}}}, {"contrast", {{"contrast", 100}}}};
  for (const auto& env : {std::map<std::string, std::optional<std::string>>{},
                          std::map<std::string, std::optional<std::string>>{
                              {"VK_ICD_FILENAMES", "/nonexistent/icd.json"}}}) {
    SCOPED_TRACE(env.empty() ? "on the device" : "without a device");
    const auto levels = develop_chart(charts, env);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels.at("exposure").dark, 151, 2);
    EXPECT_NEAR(levels.at("exposure").light, 233, 2);
    EXPECT_NEAR(levels.at("contrast").dark, 71, 2);
    EXPECT_NEAR(levels.at("contrast").light, 217, 2);
    std::printf("[grey chart] %s: exposure +1 100 -> %d, 200 -> %d; contrast +100 100 -> %d, 200 -> %d\n",
                env.empty() ? "vulkan" : "reference", levels.at("exposure").dark, levels.at("exposure").light,
                levels.at("contrast").dark, levels.at("contrast").light);
  }
}

}  // namespace
}  // namespace lumvane

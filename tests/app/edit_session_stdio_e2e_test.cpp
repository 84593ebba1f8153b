// The real lumvaneai through the stdio host: an imported photo opens in an
// edit session, the warm-up writes its live frame, a flush writes the edit
// record, and the close removes the live frame but keeps the preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

TEST(EditSessionStdioE2E, OpenWarmFlushAndCloseAnImportedPhoto) {
  testing::TempDir data;
  const fs::path photos = data / "shoot";
  fs::create_directories(photos);
  testing::write_file(photos / "a.jpg", testing::make_jpeg(testing::textured_image(1200, 800)));

  testing::StdioSession session(data.path());
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Edit check", photos);
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  ASSERT_FALSE(session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }).is_null());
  const json listed = session.call("list_photos", {{"request", {{"albumId", album_id}}}})["resolve"];
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  const std::string photo = listed[0]["filePath"];

  const json opened = session.call(
      "open_edit_session", {{"request", {{"albumId", album_id}, {"photoId", listed[0]["id"]}, {"filePath", photo}}}});
  ASSERT_TRUE(opened.contains("resolve")) << opened.dump();
  const json& r = opened["resolve"];
  EXPECT_EQ(r["adjustments"].size(), 42u);
  EXPECT_EQ(r["maskSectionState"], "absent");
  EXPECT_FALSE(r.contains("cropViewPath"));
  EXPECT_EQ(r["sidecarPath"], photo + ".rrdata");
  const std::uint64_t width = r["liveWidth"];
  const std::uint64_t height = r["liveHeight"];
  EXPECT_GT(width, 0u);
  EXPECT_LE(std::max(width, height), 960u);
  // Seeded from the photo's preview, so there on return.
  EXPECT_TRUE(fs::exists(r["previewPath"].get<std::string>()));

  const fs::path live = r["liveRgbaPath"].get<std::string>();
  std::error_code ec;
  EXPECT_TRUE(testing::eventually([&] { return fs::file_size(live, ec) == width * height * 4; }));

  const json request = {{"request", {{"sessionId", r["sessionId"]}}}};
  EXPECT_EQ(session.call("flush_edit_sidecar", request)["resolve"], nullptr);
  EXPECT_TRUE(fs::exists(photo + ".rrdata"));
  EXPECT_EQ(session.call("close_edit_session", {{"sessionId", r["sessionId"]}})["resolve"], nullptr);
  EXPECT_FALSE(fs::exists(live));
  EXPECT_TRUE(fs::exists(r["previewPath"].get<std::string>()));

  // The warm-up developed twice on the CPU; a fresh program says so once.
  const json logs = session.call("get_debug_logs", json::object())["resolve"];
  const auto fallback_lines = std::count_if(logs.begin(), logs.end(), [](const json& e) {
    return e["message"].get<std::string>().starts_with("manual_edit: GPU unavailable, using CPU tone fallback (");
  });
  EXPECT_EQ(fallback_lines, 1);

  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

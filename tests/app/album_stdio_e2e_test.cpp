// The real lumvaneai through the stdio host: a new user creates an album on
// a small folder, watches it import, lists it and deletes it again.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(AlbumStdioE2E, ANewUserCreatesAnAlbumWatchesItImportListsItAndDeletesIt) {
  testing::TempDir data;
  const fs::path photos = data / "shoot";
  fs::create_directories(photos);
  for (int i = 0; i < 3; ++i) {
    std::ofstream(photos / ("img" + std::to_string(i) + ".jpg"), std::ios::binary)
        << testing::make_jpeg(320 + 16 * i, 240);
  }
  std::ofstream(photos / "notes.txt") << "not a photo";

  testing::ChildProcess p({LUMVANE_BINARY},
                          {{"LUMVANE_SHELL", "stdio"},
                           {"XDG_DATA_HOME", (data / "data").string()},
                           {"SENTRY_DSN", std::nullopt},
                           {"VITE_LUMVANE_GALLERY_API_URL", std::nullopt}},
                          data.path().string());
  std::vector<json> events;
  auto read_until = [&](auto done) {
    for (;;) {
      auto line = p.read_line(std::chrono::seconds(30));
      if (!line) return json();
      json j = json::parse(*line);
      if (j.contains("event")) events.push_back(j);
      if (done(j)) return j;
    }
  };
  int next_id = 0;
  auto call = [&](const std::string& cmd, json payload) {
    const int id = ++next_id;
    p.write_line(json{{"id", id}, {"cmd", cmd}, {"payload", std::move(payload)}}.dump());
    return read_until([&](const json& j) { return j.value("id", -1) == id; });
  };

  ASSERT_TRUE(call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = call("create_album", {{"request",
                                              {{"name", " Smith wedding "},
                                               {"rootPath", photos.string()},
                                               {"photographyType", "weddings"},
                                               {"includeSubfolders", true},
                                               {"generatePreviews", true}}}});
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  const std::int64_t job_id = created["resolve"]["jobId"];

  const json complete = read_until([](const json& j) { return j.value("event", "") == "import-complete"; });
  ASSERT_FALSE(complete.is_null()) << "no import-complete; events seen: " << events.size();
  EXPECT_EQ(complete["payload"]["albumId"], album_id);
  // The event goes out once the job's end is queued to the catalogue writer,
  // which commits it a moment later.
  json job;
  for (int tries = 0; tries < 100; ++tries) {
    job = call("get_latest_import_job", {{"albumId", album_id}})["resolve"];
    if (job["status"] == "completed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(job["id"], job_id);
  EXPECT_EQ(job["status"], "completed");
  EXPECT_EQ(job["validCount"], 3);
  EXPECT_EQ(job["invalidCount"], 0);

  const json albums = call("list_albums", json::object())["resolve"];
  ASSERT_EQ(albums.size(), 1u) << albums.dump();
  EXPECT_EQ(albums[0]["id"], album_id);
  EXPECT_EQ(albums[0]["name"], "Smith wedding");
  EXPECT_EQ(albums[0]["status"], "ready");
  EXPECT_EQ(albums[0]["photoCount"], 3);

  const json listed = call("list_photos", {{"request", {{"albumId", album_id}, {"limit", 100000}}}})["resolve"];
  ASSERT_EQ(listed.size(), 3u) << listed.dump();
  std::map<std::string, int> widths;  // rows come in scan order
  for (const json& photo : listed) {
    EXPECT_EQ(photo["status"], "indexed");
    widths[photo["fileName"]] = photo["width"];
  }
  EXPECT_EQ(widths, (std::map<std::string, int>{{"img0.jpg", 320}, {"img1.jpg", 336}, {"img2.jpg", 352}}));

  const fs::path album_previews = data / "data" / "com.lumvane.ai" / "previews" / std::to_string(album_id);
  const json deleted = call("delete_albums", {{"albumIds", {album_id}}});
  EXPECT_EQ(deleted, json({{"id", next_id}, {"resolve", nullptr}}));
  EXPECT_FALSE(fs::exists(album_previews));
  EXPECT_EQ(call("list_albums", json::object())["resolve"], json::array());
  EXPECT_EQ(call("get_album", {{"albumId", album_id}})["reject"], "sqlite: Query returned no rows");

  p.close_stdin();
  EXPECT_EQ(p.wait(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace lumvane

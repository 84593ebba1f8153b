// The real lumvaneai through the stdio host: a folder of JPEGs and DNGs gets
// its grid thumbnails announced after one update_thumbnail_queue call.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/image_fixtures.h"
#include "support/sql_exec.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs SQL text against the app's database file through the test helper.
void sql(const fs::path& db_file, const std::string& text) { testing::exec_sql(db_file, text); }

// Three JPEGs, 800, 816 and 832 pixels wide, sit beside a DNG with a 1600x1066 embedded preview
// and a bare 640x480 DNG, so both JPEG and RAW paths run.
TEST(ThumbnailStdioE2E, EveryPhotoOfTheBatchIsAnnouncedWithItsFileOnDisk) {
  testing::TempDir data;
  const fs::path photos = data / "shoot";
  fs::create_directories(photos);
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    const fs::path p = photos / ("img" + std::to_string(i) + ".jpg");
    std::ofstream(p, std::ios::binary) << testing::make_jpeg(800 + 16 * i, 600);
    paths.push_back(p.string());
  }
  testing::DngOptions with_preview;
  with_preview.preview_jpeg = testing::make_jpeg(1600, 1066);
  testing::write_dng(photos / "raw0.dng", with_preview);
  testing::DngOptions bare;
  bare.width = 640;
  bare.height = 480;
  testing::write_dng(photos / "raw1.dng", bare);
  paths.push_back((photos / "raw0.dng").string());
  paths.push_back((photos / "raw1.dng").string());

  // XDG_DATA_HOME puts the app's data, including the database file used below, inside the
  // temporary directory.
  testing::ChildProcess p({LUMVANE_BINARY},
                          {{"LUMVANE_SHELL", "stdio"}, {"XDG_DATA_HOME", (data / "data").string()}, {"SENTRY_DSN", std::nullopt}},
                          data.path().string());
  std::vector<json> events;
  // Reads lines until the reply with the given id and keeps any event lines met on the way, so the
  // wait loop below still sees them. Other lines are skipped. It returns an empty json when output
  // ends.
  auto answer = [&](int id) {
    for (;;) {
      auto line = p.read_line();
      if (!line) return json();
      json j = json::parse(*line);
      if (j.contains("event")) {
        events.push_back(j);
      } else if (j.value("id", -1) == id) {
        return j;
      }
    }
  };
  // Registering an account creates user 1, which the album row below refers to by user_id.
  p.write_line(R"({"id":1,"cmd":"auth_register","payload":{"request":{"email":"ann@example.com","password":"secret12"}}})");
  ASSERT_TRUE(answer(1).contains("resolve"));

  const fs::path db_file = data / "data/com.lumvane.ai/lumvane.db";
  // Album 12 is rooted at the photo folder, with one photos row for each file.
  std::string rows =
      "INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES (12, 1, 'Shoot', '" +
      photos.string() + "', 'wedding');";
  for (const auto& path : paths) {
    rows += "INSERT INTO photos (album_id, file_path, file_name) VALUES (12, '" + path + "', '" +
            fs::path(path).filename().string() + "');";
  }
  sql(db_file, rows);

  // A single update_thumbnail_queue call for all five paths must resolve with null.
  json request = {{"id", 2}, {"cmd", "update_thumbnail_queue"}, {"payload", {{"request", {{"albumId", 12}, {"paths", paths}}}}}};
  p.write_line(request.dump());
  EXPECT_EQ(answer(2), json::parse(R"({"id":2,"resolve":null})"));

  // Every photo gets its fast and/or high-quality thumbnail; wait until each
  // has its ".jpg" one.
  std::map<std::string, std::set<std::string>> announced;
  // True once every path has an announced preview ending in ".jpg" but not "_fast.jpg", which is
  // how the high-quality file is told apart.
  auto all_hq = [&] {
    for (const auto& path : paths) {
      bool hq = false;
      for (const auto& preview : announced[path]) hq |= preview.ends_with(".jpg") && !preview.ends_with("_fast.jpg");
      if (!hq) return false;
    }
    return true;
  };
  // seen marks the events already checked, so each one, including those buffered by answer, is
  // handled exactly once.
  std::size_t seen = 0;
  while (!all_hq()) {
    for (; seen < events.size(); ++seen) {
      const json& e = events[seen];
      if (e["event"] != "thumbnail-generated") continue;
      EXPECT_EQ(e["payload"]["albumId"], 12);
      const std::string preview = e["payload"]["previewPath"];
      // Each announced file must already be on disk when its event is read.
      EXPECT_TRUE(fs::exists(preview)) << preview;
      announced[e["payload"]["filePath"]].insert(preview);
    }
    if (all_hq()) break;
    auto line = p.read_line();
    // If output ends before every high-quality thumbnail is announced, the test fails with the
    // number of photos seen.
    ASSERT_TRUE(line) << "no more events; announced " << announced.size() << " photos";
    json j = json::parse(*line);
    if (j.contains("event")) events.push_back(j);
  }
  EXPECT_EQ(announced.size(), paths.size());

  // Closing stdin ends the stdio host, which must then exit with status 0.
  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
}

}  // namespace
}  // namespace lumvane

// The real lumvaneai through the stdio host: a new user creates an album on
// a small folder, watches it import, lists it and deletes it again.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/stdio_session.h"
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
    // The three images are 320, 336 and 352 pixels wide (320 plus 16 per index), so each listed
    // photo can be matched to its file.
    std::ofstream(photos / ("img" + std::to_string(i) + ".jpg"), std::ios::binary)
        << testing::make_jpeg(320 + 16 * i, 240);
  }
  // A non-image file in the folder; the job below expects zero invalid photos, so it is not
  // counted at all.
  std::ofstream(photos / "notes.txt") << "not a photo";

  testing::StdioSession session(data.path());
  std::vector<json>& events = session.events;

  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  // The padded name is expected to be stored trimmed, as the album listing shows.
  const json created = session.create_album(" Smith wedding ", photos);
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  const std::int64_t job_id = created["resolve"]["jobId"];

  const json complete = session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; });
  ASSERT_FALSE(complete.is_null()) << "no import-complete; events seen: " << events.size();
  EXPECT_EQ(complete["payload"]["albumId"], album_id);
  // The event goes out once the job's end is queued to the catalogue writer,
  // which commits it a moment later.
  json job;
  // Polls up to 100 times at 50 ms, about five seconds, for the committed job row.
  for (int tries = 0; tries < 100; ++tries) {
    job = session.call("get_latest_import_job", {{"albumId", album_id}})["resolve"];
    if (job["status"] == "completed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(job["id"], job_id);
  EXPECT_EQ(job["status"], "completed");
  EXPECT_EQ(job["validCount"], 3);
  EXPECT_EQ(job["invalidCount"], 0);

  const json albums = session.call("list_albums", json::object())["resolve"];
  ASSERT_EQ(albums.size(), 1u) << albums.dump();
  EXPECT_EQ(albums[0]["id"], album_id);
  EXPECT_EQ(albums[0]["name"], "Smith wedding");
  EXPECT_EQ(albums[0]["status"], "ready");
  EXPECT_EQ(albums[0]["photoCount"], 3);

  // The limit is far above three, so every photo is returned.
  const json listed = session.call("list_photos", {{"request", {{"albumId", album_id}, {"limit", 100000}}}})["resolve"];
  ASSERT_EQ(listed.size(), 3u) << listed.dump();
  std::map<std::string, int> widths;  // rows come in scan order
  for (const json& photo : listed) {
    EXPECT_EQ(photo["status"], "indexed");
    widths[photo["fileName"]] = photo["width"];
  }
  EXPECT_EQ(widths, (std::map<std::string, int>{{"img0.jpg", 320}, {"img1.jpg", 336}, {"img2.jpg", 352}}));

  // The previews folder for this album under the data folder, which deleting the album is expected
  // to remove.
  const fs::path album_previews = data / "data" / "com.lumvane.ai" / "previews" / std::to_string(album_id);
  const json deleted = session.call("delete_albums", {{"albumIds", {album_id}}});
  // Deletion resolves to null, answering the request id the session last sent.
  EXPECT_EQ(deleted, json({{"id", session.last_id}, {"resolve", nullptr}}));
  EXPECT_FALSE(fs::exists(album_previews));
  EXPECT_EQ(session.call("list_albums", json::object())["resolve"], json::array());
  EXPECT_EQ(session.call("get_album", {{"albumId", album_id}})["reject"], "sqlite: Query returned no rows");

  // The host process is expected to end with exit code 0 once the session closes.
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

// The real lumvaneai through the stdio host: create_album imports a folder of
// JPEGs, DNGs, a cut-off JPEG, an empty file and a duplicate copy, with the
// import's events in order and every photo's catalogue rows in place.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/sql_exec.h"
#include "support/stdio_session.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing::query_rows;
using testing::write_file;


TEST(ImportStdioE2E, CreateAlbumImportsTheFolderWithOrderedEventsAndEveryRow) {
  testing::TempDir data;
  const fs::path photos = data / "shoot";
  fs::create_directories(photos / "day2");
  // The same JPEG bytes go to a.jpg and to day2/copy.jpg, so the catalogue must hold two rows with
  // one shared file_hash, and copy.jpg is only found if the walk goes into subfolders.
  const std::string jpeg = testing::make_jpeg(testing::textured_image(480, 320));
  write_file(photos / "a.jpg", jpeg);
  write_file(photos / "day2" / "copy.jpg", jpeg);
  write_file(photos / "b.JPG", testing::make_jpeg(300, 200));
  // cut.jpg holds only the first half of the JPEG, yet the rows below list it as indexed with a
  // size, so a truncated file still counts as valid.
  write_file(photos / "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  // empty.jpg has zero bytes and is the one photo the import marks invalid; the "._" sidecar next
  // to it is not among the 7 discovered files (a, copy, b, cut, empty, r1, r2).
  write_file(photos / "empty.jpg", "");
  write_file(photos / "._a.jpg", "sidecar");
  // Only r1.dng carries an embedded preview JPEG; r2.dng uses default options, and only r1's
  // preview_path is checked below.
  testing::DngOptions with_preview;
  with_preview.preview_jpeg = testing::make_jpeg(800, 532);
  testing::write_dng(photos / "r1.dng", with_preview);
  testing::write_dng(photos / "r2.dng", testing::DngOptions{});

  testing::StdioSession session(data.path());
  std::vector<json>& events = session.events;
  // The album is created under a registered account, so registration comes first; a missing
  // "resolve" stops the test here.
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Import check", photos);
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  const std::int64_t job_id = created["resolve"]["jobId"];
  // Blocks until the import-complete event is read; a null result means that event never arrived,
  // and the checks below would be meaningless.
  const json complete = session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; });
  ASSERT_FALSE(complete.is_null());

  // Order: started, progress (one or more), complete.
  std::vector<std::string> outline;
  // Keeps only "import-" events and collapses runs of the same name, so started, progress,
  // progress, complete reduces to started, progress, complete, however many progress events came.
  for (const json& e : events) {
    const std::string name = e["event"];
    if (!name.starts_with("import-")) continue;
    if (outline.empty() || outline.back() != name) outline.push_back(name);
  }
  EXPECT_EQ(outline, (std::vector<std::string>{"import-started", "import-progress", "import-complete"}));
  // The totals are 7 discovered, 7 processed, 6 valid and 1 invalid, the invalid one being
  // empty.jpg.
  EXPECT_EQ(complete["payload"].dump(),
            json({{"albumId", album_id}, {"jobId", job_id}, {"discovered", 7}, {"processed", 7}, {"valid", 6},
                  {"invalid", 1}})
                .dump());

  // The database lives under the data folder the session was started with.
  const fs::path db_file = data / "data" / "com.lumvane.ai" / "lumvane.db";
  const std::string job_sql = "SELECT status, total, processed, valid_count, invalid_count, phase FROM jobs WHERE id = " +
                              std::to_string(job_id);
  // Quality rows keep coming after "import-complete"; the job says so until they are all in.
  std::vector<std::string> job;
  // Polls at most 300 times, 100 ms apart (about 30 s), until the job row reads completed 7/7/6/1
  // with a NULL phase and photo_quality has all 7 rows; on a timeout `job` keeps the last read, so
  // the failure shows the state it got stuck in.
  for (int tries = 0; tries < 300; ++tries) {
    job = query_rows(db_file, job_sql);
    if (!job.empty() && job[0] == "completed|7|7|6|1|NULL" &&
        query_rows(db_file, "SELECT COUNT(*) FROM photo_quality")[0] == "7") {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(job, (std::vector<std::string>{"completed|7|7|6|1|NULL"}));
  EXPECT_EQ(query_rows(db_file, "SELECT status FROM albums WHERE id = " + std::to_string(album_id)),
            (std::vector<std::string>{"ready"}));
  // Rows come back with columns joined by '|'; both .jpg and .JPG report format JPG, and file_size
  // > 0 is 0 only for the empty file.
  EXPECT_EQ(query_rows(db_file, "SELECT file_name, format, status, file_size > 0 FROM photos ORDER BY file_name"),
            (std::vector<std::string>{"a.jpg|JPG|indexed|1", "b.JPG|JPG|indexed|1", "copy.jpg|JPG|indexed|1",
                                      "cut.jpg|JPG|indexed|1", "empty.jpg|JPG|invalid|0", "r1.dng|DNG|indexed|1",
                                      "r2.dng|DNG|indexed|1"}));
  // Identical bytes give one distinct hash, while the two files stay separate rows.
  EXPECT_EQ(query_rows(db_file,
                       "SELECT COUNT(DISTINCT file_hash) FROM photos WHERE file_name IN ('a.jpg', 'copy.jpg')"),
            (std::vector<std::string>{"1"}));
  // Width and height come from the image itself and match the generated sizes, 480x320 and
  // 300x200.
  EXPECT_EQ(query_rows(db_file, "SELECT p.file_name, m.width, m.height FROM photo_metadata m JOIN photos p "
                                "ON p.id = m.photo_id WHERE p.file_name IN ('a.jpg', 'b.JPG') ORDER BY 1"),
            (std::vector<std::string>{"a.jpg|480|320", "b.JPG|300|200"}));
  // The empty file still gets a quality row, flagged corrupted; it is the seventh row the poll
  // above waited for.
  EXPECT_EQ(query_rows(db_file, "SELECT q.is_corrupted FROM photo_quality q JOIN photos p ON p.id = q.photo_id "
                                "WHERE p.file_name = 'empty.jpg'"),
            (std::vector<std::string>{"1"}));
  const std::vector<std::string> r1_preview =
      query_rows(db_file, "SELECT preview_path IS NOT NULL FROM photos WHERE file_name = 'r1.dng'");
  EXPECT_EQ(r1_preview, (std::vector<std::string>{"1"}));

  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

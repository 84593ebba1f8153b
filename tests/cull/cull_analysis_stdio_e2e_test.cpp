// The real lumvaneai through the stdio host with the starter models: an
// imported album of sample photos is culled; each photo's objects and faces
// are stored with their feature states, listed back, and a second cull of
// the unchanged album analyses nothing again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/image_fixtures.h"
#include "support/sql_exec.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"
#include "thumbnails/image_file_decode.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Starts a cull of the album and waits for its completed progress event.
json cull_to_end(testing::StdioSession& session, std::int64_t album_id) {
  // Every feature flag is switched on, so the cull runs object, face and eye analysis and both
  // kinds of grouping.
  const json request = {{"albumId", album_id},  {"enableSceneGrouping", true}, {"enableFaces", true},
                        {"enableObjects", true}, {"enableClosedEyes", true},    {"enablePersonGrouping", true}};
  json started = session.call("start_cull_job", {{"request", request}});
  // A reply without resolve means the call was rejected. ADD_FAILURE records this because an
  // ASSERT cannot be used in a function that returns a value, and the empty json tells the caller
  // to stop.
  if (!started.contains("resolve")) {
    ADD_FAILURE() << started;
    return {};
  }
  const json job = started["resolve"];
  // Skips events of other kinds or other jobs and waits for any terminal status, so a failed or
  // cancelled job ends the wait instead of leaving it waiting.
  const json end = session.read_until([&](const json& j) {
    if (j.value("event", "") != "cull://progress" || j["payload"]["jobId"] != job["id"]) return false;
    const std::string status = j["payload"]["status"];
    return status == "completed" || status == "cancelled" || status == "failed";
  });
  EXPECT_EQ(end["payload"]["status"], "completed") << end;
  // The job is returned rather than the end event, and its completed status is checked only here.
  return job;
}

TEST(CullAnalysisStdioE2E, AnImportedAlbumsObjectsAndFacesAreStoredListedAndNotAnalysedTwice) {
  // The expected classes and faces come from the starter models, so builds with another manifest
  // skip.
  if (!LUMVANE_MODEL_MANIFEST_IS_STARTER) GTEST_SKIP() << "built with a release manifest";
  testing::TempDir data;
  const fs::path shoot = data / "shoot";
  fs::create_directories(shoot);
  // Two sample PNGs are decoded and written into shoot as JPEG photos, next to a generated 320 by
  // 240 JPEG that is expected to hold no objects or faces.
  for (const char* name : {"astronaut", "chelsea"}) {
    auto photo = thumbnails::decode_image_file(fs::path(LUMVANE_SAMPLE_PHOTOS) / (std::string(name) + ".png"));
    ASSERT_TRUE(photo);
    std::ofstream(shoot / (std::string(name) + ".jpg"), std::ios::binary) << testing::make_jpeg(*photo);
  }
  std::ofstream(shoot / "plain.jpg", std::ios::binary) << testing::make_jpeg(320, 240);

  testing::StdioSession session(data.path());
  // A user is registered before any album call is made.
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Sample", shoot);
  ASSERT_TRUE(created.contains("resolve")) << created;
  const std::int64_t album_id = created["resolve"]["albumId"];
  // Waits for the import to finish so all three photos exist before the cull starts; a null result
  // means the event never came.
  ASSERT_FALSE(session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }).is_null());

  const json job = cull_to_end(session, album_id);
  ASSERT_FALSE(job.is_null());
  // The database lives at this fixed path under the session's data folder.
  const fs::path db_file = data / "data/com.lumvane.ai/lumvane.db";
  const auto query = [&](const std::string& sql) { return testing::query_rows(db_file, sql); };
  // Photo ids come back as strings and are pasted into later SQL, and at(0) throws if the file
  // name has no row.
  const auto id_of = [&](const std::string& file) {
    return query("SELECT id FROM photos WHERE file_name = '" + file + "'").at(0);
  };
  const std::string astronaut = id_of("astronaut.jpg"), chelsea = id_of("chelsea.jpg"), plain = id_of("plain.jpg");

  // Every photo's objects and faces are stored, or stored as none.
  EXPECT_EQ(query("SELECT feature_type || ':' || status || ':' || COUNT(*) FROM photo_feature_state WHERE "
                  "feature_type <> 'scene_embedding' GROUP BY feature_type, status ORDER BY 1"),
            (std::vector<std::string>{"face_detection:ready:3", "object_detection:ready:3"}));
  EXPECT_EQ(query("SELECT class_name FROM photo_objects WHERE photo_id = " + astronaut +
                  " ORDER BY confidence DESC LIMIT 1"),
            std::vector<std::string>{"person"});
  EXPECT_EQ(query("SELECT class_name FROM photo_objects WHERE photo_id = " + chelsea +
                  " ORDER BY confidence DESC LIMIT 1"),
            std::vector<std::string>{"cat"});
  // plain has a ready object state but no object rows, which is how a photo with no objects is
  // stored.
  EXPECT_EQ(query("SELECT COUNT(*) FROM photo_objects WHERE photo_id = " + plain), std::vector<std::string>{"0"});
  EXPECT_EQ(query("SELECT COUNT(*) || ':' || MIN(bbox_src_w) || 'x' || MIN(bbox_src_h) FROM photo_faces WHERE "
                  "photo_id = " + astronaut),
            std::vector<std::string>{"1:480.0x480.0"});  // the 480-pixel preview is what is analysed
  // Only astronaut has face rows; chelsea and plain have none.
  EXPECT_EQ(query("SELECT COUNT(*) FROM photo_faces WHERE photo_id <> " + astronaut), std::vector<std::string>{"0"});

  // The listings read them back.
  const json photos = session.call("list_photos", {{"request", {{"albumId", album_id}, {"limit", 100}}}})["resolve"];
  ASSERT_EQ(photos.size(), 3u) << photos;
  for (const json& p : photos) {
    // hasFaces must agree with the face rows, and composition is checked only for astronaut, the
    // photo with a single face.
    const bool is_astronaut = p["fileName"] == "astronaut.jpg";
    EXPECT_EQ(p["hasFaces"], is_astronaut) << p;
    if (is_astronaut) {
      EXPECT_EQ(p["composition"], "single") << p;
    }
  }
  // photoId is sent as a number, so the string id from SQL is converted first.
  const json faces = session.call("list_photo_faces", {{"photoId", std::stoll(astronaut)}});
  ASSERT_TRUE(faces.contains("resolve")) << faces;
  ASSERT_EQ(faces["resolve"].size(), 1u);
  const json& face = faces["resolve"][0];
  EXPECT_EQ(face["faceIdx"], 0);
  EXPECT_GE(face["detScore"].get<double>(), 0.65);
  EXPECT_GT(face["sharpnessScore"].get<double>(), 0.0);
  // With only one face in the photo, its relative prominence is exactly 1.
  EXPECT_EQ(face["relativeProminence"], 1.0);
  EXPECT_EQ(face["landmarks5"].size(), 5u);
  EXPECT_EQ(face["bboxSrcW"], 480.0);
  // A photo with no faces lists an empty array rather than an error.
  EXPECT_EQ(session.call("list_photo_faces", {{"photoId", std::stoll(chelsea)}})["resolve"], json::array());

  // Nothing is analysed again: no photo gets another timing row.
  const auto timings = query("SELECT COUNT(*) FROM job_stage_timings");
  EXPECT_EQ(timings, std::vector<std::string>{"3"});
  cull_to_end(session, album_id);
  EXPECT_EQ(query("SELECT COUNT(*) FROM job_stage_timings"), timings);

  // The host process must exit with status 0.
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

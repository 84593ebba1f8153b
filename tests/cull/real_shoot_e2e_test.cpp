// A small shoot held to the cull policy end to end: frames made from sample
// scenes (a sharp frame, its near-duplicate, a shaken, an under- and an
// over-exposed copy, a second scene, an over-exposed third scene, a file that
// is no picture and an empty one) are imported by the real lumvaneai through
// its stdio host and culled with the starter models, no stage stubbed. Each
// photo's label follows from what the picture shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/sql_exec.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/image_resize.h"

namespace lumvane {
namespace {

using nlohmann::json;
using thumbnails::RgbImage;
namespace fs = std::filesystem;
using testing::query_rows;


RgbImage sample_scene(const std::string& name) {
  auto image = thumbnails::decode_image_file(fs::path(LUMVANE_SAMPLE_PHOTOS) / name);
  if (!image) {
    ADD_FAILURE() << name << ": " << image.error().message;
    return {};
  }
  return thumbnails::resize_triangle(*image, 640, 480);
}

// Camera shake: three passes of a box filter along each axis. Radius 3 takes
// the sharpness far under every threshold while the scene model still sees
// the same scene.
RgbImage shaken(RgbImage image, int radius) {
  const auto w = static_cast<int>(image.width);
  const auto h = static_cast<int>(image.height);
  auto pass = [&](bool along_x) {
    std::vector<std::uint8_t> out(image.pixels.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int k = -radius; k <= radius; ++k) {
            const int sx = along_x ? std::clamp(x + k, 0, w - 1) : x;
            const int sy = along_x ? y : std::clamp(y + k, 0, h - 1);
            sum += image.pixels[(static_cast<std::size_t>(sy) * w + sx) * 3 + c];
          }
          out[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>(sum / (2 * radius + 1));
        }
      }
    }
    image.pixels = std::move(out);
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
  return image;
}

// The frame with its exposure off by a fixed amount: the shadows (or the
// highlights) clip, the detail stays in the other tones.
RgbImage exposure_shifted(RgbImage image, int offset) {
  for (std::uint8_t& v : image.pixels) v = static_cast<std::uint8_t>(std::clamp(v + offset, 0, 255));
  return image;
}

// Loading the models and running them may leave the program quiet for a
// while on a loaded machine.
constexpr std::chrono::seconds kModelsQuiet(100);

class RealShootE2E : public ::testing::Test {
 protected:
  void write_photo(const std::string& name, const RgbImage& image, const std::string& capture_time) {
    const fs::path path = shoot_ / name;
    testing::write_file(path, testing::make_jpeg(image, 92));
    testing::write_exif(path, {{"Exif.Photo.DateTimeOriginal", capture_time}});
  }

  testing::TempDir data_;
  fs::path shoot_ = data_ / "shoot";
};

TEST_F(RealShootE2E, EachPhotoIsLabelledForWhatItShowsAndEveryIndexedPhotoGetsOneResult) {
  fs::create_directories(shoot_);
  const RgbImage cup = sample_scene("coffee.png");
  write_photo("cup_sharp.jpg", cup, "2026:06:01 10:00:00");
  write_photo("cup_again.jpg", cup, "2026:06:01 10:00:01");
  write_photo("cup_shaken.jpg", shaken(cup, 3), "2026:06:01 10:00:02");
  write_photo("cup_dark.jpg", exposure_shifted(cup, -120), "2026:06:01 10:00:03");
  write_photo("cup_bright.jpg", exposure_shifted(cup, 130), "2026:06:01 10:00:04");
  write_photo("cat.jpg", sample_scene("chelsea.png"), "2026:06:01 10:05:00");
  write_photo("bike_bright.jpg", exposure_shifted(sample_scene("motorcycle_left.png"), 130), "2026:06:01 10:10:00");
  testing::write_file(shoot_ / "broken.jpg", std::string(4096, 'x'));
  testing::write_file(shoot_ / "empty.jpg", "");

  testing::StdioSession session(data_.path());
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Real shoot", shoot_);
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  const std::string import_job = std::to_string(created["resolve"]["jobId"].get<std::int64_t>());
  ASSERT_FALSE(session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }).is_null());

  // The quality measures land after "import-complete"; the import job keeps
  // its phase until they are all in.
  const fs::path db_file = data_ / "data" / "com.lumvane.ai" / "lumvane.db";
  bool measured = false;
  for (int tries = 0; tries < 300 && !measured; ++tries) {
    measured = query_rows(db_file, "SELECT COUNT(*) FROM photo_quality q JOIN photos p ON p.id = q.photo_id "
                                   "WHERE p.status = 'indexed'") == std::vector<std::string>{"8"} &&
               query_rows(db_file, "SELECT phase IS NULL FROM jobs WHERE id = " + import_job) ==
                   std::vector<std::string>{"1"};
    if (!measured) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(measured);

  // Aggressive grouping keeps the shaken and mis-exposed copies in their
  // frame's scene with room to spare, while other scenes stay far apart.
  const json started = session.call("start_cull_job", {{"request",
                                                        {{"albumId", album_id},
                                                         {"enableSceneGrouping", true},
                                                         {"enableFaces", true},
                                                         {"enableObjects", true},
                                                         {"enableClosedEyes", true},
                                                         {"enablePersonGrouping", true},
                                                         {"groupingThreshold", "aggressive"},
                                                         {"enableExposureAnalysis", true},
                                                         {"exposureSensitivity", "balanced"}}}},
                                    kModelsQuiet);
  ASSERT_TRUE(started.contains("resolve")) << started.dump();
  const json job_id = started["resolve"]["id"];
  const json run_id = started["resolve"]["cullRunId"];
  const json last = session.read_until([&](const json& j) {
    if (j.value("event", "") != "cull://progress" || j["payload"]["jobId"] != job_id) return false;
    const std::string status = j["payload"]["status"];
    return status == "completed" || status == "failed" || status == "cancelled";
  }, kModelsQuiet);
  ASSERT_EQ(last["payload"]["status"], "completed") << last.dump();

  std::map<std::int64_t, std::string> name_of;
  std::set<std::int64_t> indexed;
  for (const std::string& row : query_rows(db_file, "SELECT id, file_name, status = 'indexed' FROM photos")) {
    const std::size_t a = row.find('|');
    const std::size_t b = row.rfind('|');
    const std::int64_t id = std::stoll(row.substr(0, a));
    name_of[id] = row.substr(a + 1, b - a - 1);
    if (row.substr(b + 1) == "1") indexed.insert(id);
  }
  ASSERT_EQ(indexed.size(), 8u) << "every file but the empty one is indexed";

  // One result row per indexed photo, none for the invalid one.
  const json results = session.call("list_cull_results", {{"cullRunId", run_id}});
  ASSERT_TRUE(results.contains("resolve")) << results.dump();
  std::map<std::string, json> result_of;
  std::multiset<std::int64_t> result_ids;
  for (const json& r : results["resolve"]) {
    result_ids.insert(r["photoId"].get<std::int64_t>());
    result_of[name_of[r["photoId"]]] = r;
  }
  EXPECT_EQ(result_ids, std::multiset<std::int64_t>(indexed.begin(), indexed.end()));
  EXPECT_EQ(query_rows(db_file, "SELECT COUNT(*) FROM photo_cull_results WHERE cull_run_id = " + run_id.dump()),
            (std::vector<std::string>{"8"}));

  // The cup frames form one scene; the cat and the bike each stand alone.
  std::map<std::string, std::string> scene_of;
  const json groups = session.call("list_cull_scene_groups", {{"cullRunId", run_id}});
  for (const json& group : groups["resolve"]) {
    for (const json& member : group["members"]) scene_of[name_of[member["photoId"]]] = group["groupId"];
  }
  for (const char* copy : {"cup_again.jpg", "cup_shaken.jpg", "cup_dark.jpg", "cup_bright.jpg"}) {
    EXPECT_EQ(scene_of[copy], scene_of["cup_sharp.jpg"]) << copy;
  }
  EXPECT_EQ(std::set<std::string>({scene_of["cup_sharp.jpg"], scene_of["cat.jpg"], scene_of["bike_bright.jpg"]}).size(),
            3u);
  EXPECT_EQ(scene_of.count("broken.jpg"), 0u) << "a file that is no picture has no scene";

  struct Expected {
    const char* photo;
    const char* label;
    const char* reason;
    const char* band;
    const char* exposure_issue;  // "" when the scores carry none
  };
  const Expected expected[] = {
      {"cup_sharp.jpg", "selected", "top_of_group", "high", ""},
      // Same picture a second later: it ties with the sharp frame and loses on time.
      {"cup_again.jpg", "review", "best_available_or_borderline", "low", ""},
      {"cup_shaken.jpg", "rejected", "blur_low_rank", "medium", ""},
      {"cup_dark.jpg", "review", "best_available_or_borderline", "low", "under"},
      {"cup_bright.jpg", "review", "best_available_or_borderline", "low", "over"},
      {"cat.jpg", "selected", "top_of_group", "high", ""},
      {"bike_bright.jpg", "review", "exposure_issue_in_top_group", "medium", "over"},
      {"broken.jpg", "rejected", "corrupted", "high", ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.photo);
    ASSERT_TRUE(result_of.contains(e.photo));
    const json& r = result_of[e.photo];
    EXPECT_EQ(r["label"], e.label) << r.dump();
    EXPECT_EQ(r["labelReason"], e.reason);
    EXPECT_EQ(r["confidenceBand"], e.band);
    EXPECT_EQ(r["hasClosedEyes"], false);
    const json& scores = r["scoresJson"];
    if (std::string(e.reason) == "corrupted") {
      EXPECT_EQ(scores, json({{"sharp", 0.0}}));
      continue;
    }
    EXPECT_EQ(scores["sharp"], r["photoSharpness"]);
    EXPECT_EQ(scores["exposure_sensitivity"], "balanced");
    EXPECT_EQ(scores.value("exposure_issue", ""), e.exposure_issue);
  }

  // The tie is broken by capture time, so the sharp frame tops its scene and
  // the copies follow it.
  EXPECT_EQ(result_of["cup_sharp.jpg"]["scoresJson"]["rank"], 1);
  EXPECT_EQ(result_of["cup_again.jpg"]["scoresJson"]["rank"], 2);
  std::set<int> lower_ranks;
  for (const char* copy : {"cup_shaken.jpg", "cup_dark.jpg", "cup_bright.jpg"}) {
    lower_ranks.insert(result_of[copy]["scoresJson"]["rank"].get<int>());
  }
  EXPECT_EQ(lower_ranks, (std::set<int>{3, 4, 5}));
  EXPECT_LT(result_of["cup_shaken.jpg"]["photoSharpness"].get<double>(), 35.0) << "shaken well past the blur line";

  // The second frame is the sharp frame's near-duplicate; the other scenes
  // and the broken file are nobody's. (How close the shaken and exposure
  // copies come is the scene model's call: one that sees the same scene
  // through the shake may count it as a near-duplicate.)
  const json duplicates = session.call("list_cull_duplicate_photos", {{"cullRunId", run_id}});
  std::set<std::string> duplicate_names;
  for (const json& id : duplicates["resolve"]) duplicate_names.insert(name_of[id]);
  for (const char* photo : {"cup_sharp.jpg", "cup_again.jpg"}) EXPECT_TRUE(duplicate_names.contains(photo)) << photo;
  for (const char* photo : {"cat.jpg", "bike_bright.jpg", "broken.jpg"}) {
    EXPECT_FALSE(duplicate_names.contains(photo)) << photo;
  }

  // The automatic rating and colour follow the label.
  const std::map<std::string, std::pair<int, std::string>> rating_of = {
      {"selected", {5, "Green"}}, {"review", {3, "Blue"}}, {"rejected", {1, "Red"}}};
  for (const auto& [name, r] : result_of) {
    SCOPED_TRACE(name);
    EXPECT_EQ(r["aiRating"], rating_of.at(r["label"]).first);
    EXPECT_EQ(r["aiColor"], rating_of.at(r["label"]).second);
  }

  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

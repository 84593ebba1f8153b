// A generated shoot of seven scenes, each a burst with a sharp frame, its
// byte copy and re-encode, a re-shoot a pixel or two off, other framings,
// blurred and shaken frames, and frames stops under and over, imported by the
// real lumvaneai through its stdio host and culled at "balanced" grouping
// with the starter models. The groups must follow the scenes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/burst_frames.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/sql_exec.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"
#include "thumbnails/image_file_decode.h"

namespace lumvane {
namespace {

using nlohmann::json;
using thumbnails::RgbImage;
namespace fs = std::filesystem;
using testing::query_rows;

// Wait limit shared by the three slow steps below: the import-complete event, the start_cull_job
// reply and the cull's final progress event.
constexpr std::chrono::seconds kModelsQuiet(110);

// Adjusted Rand index of two labellings of the same items.
double adjusted_rand_index(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Cell counts keyed by (label in a, label in b); in_a and in_b are the row and column totals of
  // the same table.
  std::map<std::pair<std::string, std::string>, double> both;
  std::map<std::string, double> in_a, in_b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    both[{a[i], b[i]}] += 1;
    in_a[a[i]] += 1;
    in_b[b[i]] += 1;
  }
  // Number of unordered pairs among n items, n choose 2, kept in double so the products below
  // cannot overflow.
  auto pairs = [](double n) { return n * (n - 1) / 2; };
  double index = 0, sum_a = 0, sum_b = 0;
  for (const auto& [_, n] : both) index += pairs(n);
  for (const auto& [_, n] : in_a) sum_a += pairs(n);
  for (const auto& [_, n] : in_b) sum_b += pairs(n);
  const double expected = sum_a * sum_b / pairs(static_cast<double>(a.size()));
  const double most = (sum_a + sum_b) / 2;
  // When the maximum equals the chance value, for example both labellings put every item in one
  // group, the ratio would divide by zero, so perfect agreement is reported instead.
  return most == expected ? 1.0 : (index - expected) / (most - expected);
}

struct Frame {
  std::string suffix;
  bool blurred = false;
  bool copy_of_sharp = false;  // same picture as the sharp frame (bytes or re-encode)
};

TEST(SceneShootE2E, EachSceneIsOneGroupWithOneSelectedSharpFrame) {
  const std::vector<std::string> scenes = {"astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png",
                                           "rocket.jpg",    "camera.png",  "grace_hopper.jpg"};
  testing::TempDir data;
  const fs::path shoot = data / "shoot";
  fs::create_directories(shoot);
  std::map<std::string, std::string> scene_of;  // file name -> scene
  std::set<std::string> blurred, copies_of_sharp;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    // One scene is read from a system sample-data directory; the other six come from the directory
    // given by LUMVANE_SAMPLE_PHOTOS.
    const fs::path source = scenes[s] == "grace_hopper.jpg"
                                ? fs::path("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg")
                                : fs::path(LUMVANE_SAMPLE_PHOTOS) / scenes[s];
    auto decoded = thumbnails::decode_image_file(source);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const RgbImage& photo = *decoded;
    // Every variant except the re-shoot and the other framing is derived from this one sharp
    // frame, so all of them share its content.
    const RgbImage sharp = testing::camera_frame(photo);
    const std::string stem = "s" + std::to_string(s) + "_";
    struct Made {
      std::string name;
      std::string bytes;
      bool blurred = false;
      bool copy = false;
    };
    // Encoded once and shared by the sharp and copy rows, so those two start with identical bytes.
    const std::string sharp_jpeg = testing::make_jpeg(sharp, 92);
    // The position of each row becomes its frame index in the file name: 0 sharp, 1 copy, 2
    // reencoded and so on. The byte-copy overwrite after the loop depends on sharp being 0 and
    // copy being 1.
    const std::vector<Made> made = {
        {"sharp", sharp_jpeg},
        {"copy", sharp_jpeg, false, true},
        {"reencoded", testing::make_jpeg(testing::jpeg_reencoded(sharp, 92), 85), false, true},
        {"reshoot", testing::make_jpeg(testing::camera_frame(photo, {0.003, 0.002, 1}), 92)},
        {"left", testing::make_jpeg(testing::camera_frame(photo, {-0.025, 0.01, 1.05}), 92)},
        {"blurred", testing::make_jpeg(testing::gaussian_blurred(sharp, 0.01), 92), true},
        {"shaken", testing::make_jpeg(testing::motion_blurred(sharp, 0.02, 20), 92), true},
        {"dark", testing::make_jpeg(testing::exposed(sharp, -2.5), 92)},
        {"bright", testing::make_jpeg(testing::exposed(sharp, 2.5), 92)},
    };
    for (std::size_t f = 0; f < made.size(); ++f) {
      // For example, scene 2 frame 3 is written as "s2_3_reshoot.jpg".
      const std::string name = stem + std::to_string(f) + "_" + made[f].name + ".jpg";
      testing::write_file(shoot / name, made[f].bytes);
      // True for every row except the byte copy, which gets no timestamp of its own and later
      // takes the sharp file's EXIF by overwrite.
      if (!made[f].copy || made[f].name != "copy") {
        char when[32];
        // The hour is "1" followed by the scene index and the seconds are the frame index. Scene 3
        // frame 5 therefore gets 13:00:05, which puts scenes an hour apart and frames a second
        // apart.
        std::snprintf(when, sizeof when, "2026:06:01 1%zu:00:%02zu", s, f);
        testing::write_exif(shoot / name, {{"Exif.Photo.DateTimeOriginal", when}});
      }
      scene_of[name] = scenes[s];
      if (made[f].blurred) blurred.insert(name);
      if (made[f].copy) copies_of_sharp.insert(name);
    }
    // The byte copy: the sharp file as written, EXIF and all.
    testing::write_file(shoot / (stem + "1_copy.jpg"), testing::read_file(shoot / (stem + "0_sharp.jpg")));
  }

  testing::StdioSession session(data.path());
  // An account has to exist before an album can be created; any reply without "resolve" fails the
  // test here.
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Generated shoot", shoot);
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  const std::string import_job = std::to_string(created["resolve"]["jobId"].get<std::int64_t>());
  // A null result means the import-complete event did not arrive before kModelsQuiet ran out.
  ASSERT_FALSE(
      session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }, kModelsQuiet)
          .is_null());
  const fs::path db_file = data / "data" / "com.lumvane.ai" / "lumvane.db";
  const std::string count = std::to_string(scene_of.size());
  bool measured = false;
  // Polls every 100 ms, up to 900 times (about 90 s). Both conditions must hold at once: every
  // written file has a quality row on an indexed photo, and the import job's phase has been
  // cleared to NULL.
  for (int tries = 0; tries < 900 && !measured; ++tries) {
    measured = query_rows(db_file, "SELECT COUNT(*) FROM photo_quality q JOIN photos p ON p.id = q.photo_id "
                                   "WHERE p.status = 'indexed'") == std::vector<std::string>{count} &&
               query_rows(db_file, "SELECT phase IS NULL FROM jobs WHERE id = " + import_job) ==
                   std::vector<std::string>{"1"};
    if (!measured) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(measured);

  // Turns on every analysis, with balanced grouping and balanced exposure sensitivity;
  // kModelsQuiet is passed as the wait for this reply.
  const json started = session.call("start_cull_job", {{"request",
                                                        {{"albumId", album_id},
                                                         {"enableSceneGrouping", true},
                                                         {"enableFaces", true},
                                                         {"enableObjects", true},
                                                         {"enableClosedEyes", true},
                                                         {"enablePersonGrouping", true},
                                                         {"groupingThreshold", "balanced"},
                                                         {"enableExposureAnalysis", true},
                                                         {"exposureSensitivity", "balanced"}}}},
                                    kModelsQuiet);
  ASSERT_TRUE(started.contains("resolve")) << started.dump();
  const json job_id = started["resolve"]["id"];
  // dump() renders the id as JSON text so it can be pasted straight into the SQL queries below.
  const std::string run_id = started["resolve"]["cullRunId"].dump();
  // Progress events for other jobs and non-final statuses are skipped; the wait stops at the first
  // completed, failed or cancelled status for this job.
  const json last = session.read_until([&](const json& j) {
    if (j.value("event", "") != "cull://progress" || j["payload"]["jobId"] != job_id) return false;
    const std::string status = j["payload"]["status"];
    return status == "completed" || status == "failed" || status == "cancelled";
  }, kModelsQuiet);
  ASSERT_EQ(last["payload"]["status"], "completed") << last.dump();

  std::map<std::string, std::string> group_of, label_of, duplicate_group_of;
  // Each row is the columns joined by '|', e.g. "s0_0_sharp.jpg|g|selected". Text before the first
  // '|' is the file name, text after the last '|' is the label, and the group id is everything in
  // between. File names must not contain '|'.
  for (const std::string& row : query_rows(db_file,
           "SELECT p.file_name, g.group_scene_id, r.label FROM photos p "
           "JOIN photo_cull_groups g ON g.photo_id = p.id AND g.cull_run_id = " + run_id +
           " JOIN photo_cull_results r ON r.photo_id = p.id AND r.cull_run_id = " + run_id)) {
    const std::size_t a = row.find('|'), b = row.rfind('|');
    group_of[row.substr(0, a)] = row.substr(a + 1, b - a - 1);
    label_of[row.substr(0, a)] = row.substr(b + 1);
  }
  // Only photos placed in a duplicate group for this run appear here.
  for (const std::string& row : query_rows(db_file,
           "SELECT p.file_name, d.duplicate_group_id FROM photos p JOIN photo_duplicates d ON d.photo_id = p.id "
           "WHERE d.cull_run_id = " + run_id)) {
    const std::size_t a = row.find('|');
    duplicate_group_of[row.substr(0, a)] = row.substr(a + 1);
  }
  // Every generated file must have both a group row and a result row for this run.
  ASSERT_EQ(group_of.size(), scene_of.size());

  std::vector<std::string> truth, found;
  // scene_of is ordered by file name, so truth and found line up item by item. The index compares
  // partitions only, so group ids need not match scene names.
  for (const auto& [name, scene] : scene_of) {
    truth.push_back(scene);
    found.push_back(group_of[name]);
  }
  const double ari = adjusted_rand_index(truth, found);
  std::cout << "scenes " << scenes.size() << ", groups " << std::set<std::string>(found.begin(), found.end()).size()
            << ", adjusted Rand index " << ari << "\n";
  // Leaves room for a small mismatch between groups and scenes rather than demanding an exact
  // partition.
  EXPECT_GE(ari, 0.95);

  std::map<std::string, int> selected_in;
  for (const auto& [name, label] : label_of) {
    SCOPED_TRACE(name);
    if (label == "selected") ++selected_in[scene_of[name]];
    // Blurred and shaken frames must never be picked, whatever scene they belong to.
    if (blurred.contains(name)) EXPECT_NE(label, "selected");
  }
  for (const std::string& scene : scenes) EXPECT_EQ(selected_in[scene], 1) << scene;

  for (const std::string& copy : copies_of_sharp) {
    SCOPED_TRACE(copy);
    // Builds the matching sharp name from the scene prefix: "s4_2_reencoded.jpg" becomes "s4_"
    // plus "0_sharp.jpg".
    const std::string sharp = copy.substr(0, copy.find('_') + 1) + "0_sharp.jpg";
    ASSERT_TRUE(duplicate_group_of.contains(sharp));
    EXPECT_EQ(duplicate_group_of[copy], duplicate_group_of[sharp]);
  }
  // The host process must exit with status 0 after the session ends.
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

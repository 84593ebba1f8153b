// The real lumvaneai through the stdio host: a user exports an imported
// album's photos to a folder and follows the "export-progress" events.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Small-size JPEG settings at quality 80; the tests copy these and change single keys.
json small_jpg() {
  return {{"imageType", "jpg"}, {"dimensionMode", "small"}, {"edgeMode", "long"},
          {"sizeValue", 0},     {"sizeUnit", "pixels"},     {"quality", 80}};
}

// Builds the export_photos payload, with every field inside "request".
json export_request(std::int64_t album_id, const std::vector<std::string>& paths, json settings,
                    const fs::path& destination) {
  return {{"request",
           {{"albumId", album_id}, {"photoPaths", paths}, {"settings", std::move(settings)},
            {"destinationDir", destination.string()}}}};
}

// Keeps only the payloads of export-progress events, in the order they arrived.
std::vector<json> export_events(const std::vector<json>& events) {
  std::vector<json> out;
  for (const json& e : events) {
    if (e.value("event", "") == "export-progress") out.push_back(e["payload"]);
  }
  return out;
}

TEST(ExportStdioE2E, AnEmptyListIsRefusedBeforeTheSignInWithoutAnEvent) {
  testing::TempDir data;
  testing::StdioSession session(data.path());
  // An empty list is refused first, even before the sign-in check. A non-empty list from a
  // signed-out session is refused as unauthenticated, and neither call emits a progress event.
  const json answer = session.call("export_photos", export_request(1, {}, small_jpg(), data / "out"));
  EXPECT_EQ(answer["reject"], "No photos to export.");
  const json signed_out = session.call("export_photos", export_request(1, {"/a.jpg"}, small_jpg(), data / "out"));
  EXPECT_EQ(signed_out["reject"], "Not authenticated");
  EXPECT_TRUE(export_events(session.events).empty());
  EXPECT_EQ(session.finish(), 0);
}

TEST(ExportStdioE2E, AnImportedAlbumIsWrittenWithProgressEvents) {
  testing::TempDir data;
  const fs::path shoot = data / "shoot";
  fs::create_directories(shoot);
  for (int i = 0; i < 3; ++i) {
    // Three photos of distinct widths, 320, 336 and 352.
    testing::write_file(shoot / ("img" + std::to_string(i) + ".jpg"), testing::make_jpeg(320 + 16 * i, 240));
  }
  // Outside the album folder, so it is never imported.
  testing::write_file(data / "elsewhere.jpg", testing::make_jpeg(64, 48));

  testing::StdioSession session(data.path());
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Export", shoot);
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  ASSERT_FALSE(session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }).is_null());
  const json listed = session.call("list_photos", {{"request", {{"albumId", album_id}, {"limit", 100}}}})["resolve"];
  std::vector<std::string> paths;
  for (const json& photo : listed) paths.push_back(photo["filePath"]);
  // Sorted before the foreign path is appended, so paths[3] below is always that path.
  std::sort(paths.begin(), paths.end());
  ASSERT_EQ(paths.size(), 3u);
  paths.push_back((data / "elsewhere.jpg").string());  // not a photo of the album

  // Drops the import's events so that only this export's are counted.
  session.events.clear();
  const fs::path out = data / "exports" / "wedding";
  const json answer = session.call("export_photos", export_request(album_id, paths, small_jpg(), out));
  ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
  const json& result = answer["resolve"];
  // The foreign path counts as failed with a "photo not found" error, and the other three are
  // written under their own names.
  EXPECT_EQ(result["exported"], 3);
  EXPECT_EQ(result["failed"], 1);
  EXPECT_EQ(result["outputDir"], out.string());
  EXPECT_EQ(result["outputPaths"].size(), 3u);
  EXPECT_EQ(result["errors"], json::array({paths[3] + ": photo not found"}));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"img0.jpg", "img1.jpg", "img2.jpg"}));

  const std::vector<json> events = export_events(session.events);
  // Six events: a start with completed 0, one per path including the failed one (total 4), then
  // "done", the only one that carries outputDir.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], json::parse(R"({"phase":"progress","completed":0,"total":4,"exported":0,"failed":0})"));
  // The per-photo events are checked as a set of completed counts, so they may arrive in any
  // order.
  std::set<int> completed;
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(events[i]["phase"], "progress");
    completed.insert(events[i]["completed"].get<int>());
  }
  EXPECT_EQ(completed, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(events[5], json({{"phase", "done"},
                             {"completed", 4},
                             {"total", 4},
                             {"exported", 3},
                             {"failed", 1},
                             {"outputDir", out.string()}}));

  // A refused type: the start event, then the error event.
  session.events.clear();
  json avif = small_jpg();
  avif["imageType"] = "avif";
  const json refused = session.call("export_photos", export_request(album_id, paths, avif, data / "avif"));
  // An unavailable format is refused after the start event. The error event keeps zero counts, and
  // no destination folder is created.
  EXPECT_EQ(refused["reject"], "Export format Avif is not available yet");
  const std::vector<json> refused_events = export_events(session.events);
  ASSERT_EQ(refused_events.size(), 2u);
  EXPECT_EQ(refused_events[0]["phase"], "progress");
  EXPECT_EQ(refused_events[1], json({{"phase", "error"},
                                     {"completed", 0},
                                     {"total", 4},
                                     {"exported", 0},
                                     {"failed", 0},
                                     {"message", "Export format Avif is not available yet"}}));
  EXPECT_FALSE(fs::exists(data / "avif"));

  // Another user's (here: no) album is answered as a missing one, before any event.
  session.events.clear();
  // An album id the user does not own is refused with the database's "no rows" text before any
  // event.
  const json foreign = session.call("export_photos", export_request(album_id + 100, paths, small_jpg(), data / "x"));
  EXPECT_EQ(foreign["reject"], "sqlite: Query returned no rows");
  EXPECT_TRUE(export_events(session.events).empty());

  // Settings written with a key twice are refused as the reader refuses them.
  session.send_line(R"({"id":900,"cmd":"export_photos","payload":{"request":{"albumId":)" + std::to_string(album_id) +
                    R"(,"photoPaths":["/a.jpg"],"settings":{"imageType":"jpg","dimensionMode":"small",)"
                    R"("edgeMode":"long","sizeValue":0,"sizeUnit":"pixels","quality":80,"quality":90},)"
                    R"("destinationDir":"/tmp/x"}}})");
  EXPECT_EQ(session.answer_for(900)["reject"],
            "invalid args `request` for command `export_photos`: duplicate field `quality`");
  EXPECT_EQ(session.finish(), 0);
}

TEST(ExportStdioE2E, PhotosWithSavedEditsAreExportedWithTheirEdits) {
  testing::TempDir data;
  const fs::path shoot = data / "shoot";
  fs::create_directories(shoot);
  testing::write_file(shoot / "edited.jpg", testing::make_jpeg(testing::textured_image(640, 480)));
  testing::write_file(shoot / "plain.jpg", testing::make_jpeg(testing::textured_image(640, 480)));
  // A saved edit that keeps the left half of the frame.
  testing::write_file(shoot / "edited.jpg.rrdata",
                      R"({"exposure": 0.5, "crop": {"x": 0, "y": 0, "width": 50, "height": 100, "unit": "%"}})");

  testing::StdioSession session(data.path());
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Export", shoot);
  ASSERT_TRUE(created.contains("resolve")) << created.dump();
  const std::int64_t album_id = created["resolve"]["albumId"];
  ASSERT_FALSE(session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }).is_null());

  json full = small_jpg();
  // Full dimension mode, so the edited output's size comes from the crop alone.
  full["dimensionMode"] = "full";
  const fs::path out = data / "out";
  const json answer = session.call(
      "export_photos",
      export_request(album_id, {(shoot / "edited.jpg").string(), (shoot / "plain.jpg").string()}, full, out));
  ASSERT_TRUE(answer.contains("resolve")) << answer.dump();
  EXPECT_EQ(answer["resolve"]["exported"], 2);
  EXPECT_EQ(answer["resolve"]["errors"], json::array());
  // Returns 0 by 0 when the output does not decode, which fails the size check below.
  const auto size_of = [](const fs::path& p) {
    auto image = thumbnails::decode_jpeg_full_size(testing::read_file(p));
    return image ? std::pair{image->width, image->height} : std::pair{0u, 0u};
  };
  EXPECT_EQ(size_of(out / "edited.jpg"), (std::pair{320u, 480u}));
  // Without an edit the photo's own bytes are written as they are.
  EXPECT_EQ(testing::read_file(out / "plain.jpg"), testing::read_file(shoot / "plain.jpg"));

  const json logs = session.call("get_debug_logs", json::object())["resolve"];
  // Developed on the device where there is one (lavapipe too), else on the CPU.
  const bool rendered = std::any_of(logs.begin(), logs.end(), [](const json& e) {
    const std::string m = e["message"];
    return m.starts_with("[export] photo=edited decode_ms=") &&
           (m.find(" apply_path=gpu ") != std::string::npos || m.find(" apply_path=cpu ") != std::string::npos) &&
           m.find(" edits=true ") != std::string::npos;
  });
  EXPECT_TRUE(rendered);
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

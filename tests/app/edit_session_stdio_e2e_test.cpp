// The real lumvaneai through the stdio host: an imported photo opens in an
// edit session, the warm-up writes its live frame, a flush writes the edit
// record, and the close removes the live frame but keeps the preview; once
// developing on the Vulkan device (lavapipe here) and once with no device,
// on the CPU reference, which gives the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/eventually.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct SessionRun {
  std::string live_frame;  // the warm-up's RGBA draft
  std::vector<std::string> fallback_lines;
};

// Runs the whole session flow in a fresh data folder, with these environment overrides passed to
// the child program. When a precondition fails, it records a failure and returns a partly filled
// run, so the caller's size checks fail instead of the helper reading missing JSON keys.
SessionRun open_warm_flush_and_close(const std::map<std::string, std::optional<std::string>>& env) {
  SessionRun run;
  testing::TempDir data;
  const fs::path photos = data / "shoot";
  fs::create_directories(photos);
  // A textured 1200x800 photo, so the live draft has to be scaled down and has detail whose
  // rendering could differ between the device and the CPU.
  testing::write_file(photos / "a.jpg", testing::make_jpeg(testing::textured_image(1200, 800)));

  testing::StdioSession session(data.path(), env);
  // Registration signs the session in, and the album and edit calls below need that.
  EXPECT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  const json created = session.create_album("Edit check", photos);
  if (!created.contains("resolve")) {
    ADD_FAILURE() << created.dump();
    return run;
  }
  const std::int64_t album_id = created["resolve"]["albumId"];
  // Waits for the import to finish before listing; until then the album may still hold no photos.
  EXPECT_FALSE(session.read_until([](const json& j) { return j.value("event", "") == "import-complete"; }).is_null());
  const json listed = session.call("list_photos", {{"request", {{"albumId", album_id}}}})["resolve"];
  if (listed.size() != 1) {
    ADD_FAILURE() << listed.dump();
    return run;
  }
  const std::string photo = listed[0]["filePath"];

  const json opened = session.call(
      "open_edit_session", {{"request", {{"albumId", album_id}, {"photoId", listed[0]["id"]}, {"filePath", photo}}}});
  if (!opened.contains("resolve")) {
    ADD_FAILURE() << opened.dump();
    return run;
  }
  const json& r = opened["resolve"];
  // A fresh photo opens with the full default adjustment set, no mask section and no crop view.
  // Its edit record is named as the photo path plus ".rrdata", though that file is only written by
  // the flush.
  EXPECT_EQ(r["adjustments"].size(), 42u);
  EXPECT_EQ(r["maskSectionState"], "absent");
  EXPECT_FALSE(r.contains("cropViewPath"));
  EXPECT_EQ(r["sidecarPath"], photo + ".rrdata");
  const std::uint64_t width = r["liveWidth"];
  const std::uint64_t height = r["liveHeight"];
  EXPECT_GT(width, 0u);
  // The live draft is bounded to 960 on its longer edge.
  EXPECT_LE(std::max(width, height), 960u);
  // Seeded from the photo's preview, so there on return.
  EXPECT_TRUE(fs::exists(r["previewPath"].get<std::string>()));

  const fs::path live = r["liveRgbaPath"].get<std::string>();
  std::error_code ec;
  // With an error code, file_size returns the all-ones value instead of throwing while the file is
  // missing, so polling goes on until the warm-up has written exactly width*height*4 RGBA bytes. A
  // 960x640 draft, say, needs 2,457,600.
  EXPECT_TRUE(testing::eventually([&] { return fs::file_size(live, ec) == width * height * 4; }));
  // Read now, because closing the session deletes this file.
  run.live_frame = testing::read_file(live);

  // The flush takes the session id inside a "request" object, while close_edit_session below takes
  // it at the top of the payload.
  const json request = {{"request", {{"sessionId", r["sessionId"]}}}};
  EXPECT_EQ(session.call("flush_edit_sidecar", request)["resolve"], nullptr);
  EXPECT_TRUE(fs::exists(photo + ".rrdata"));
  EXPECT_EQ(session.call("close_edit_session", {{"sessionId", r["sessionId"]}})["resolve"], nullptr);
  // The live frame belongs to the session and is gone after close, while the preview outlives it.
  EXPECT_FALSE(fs::exists(live));
  EXPECT_TRUE(fs::exists(r["previewPath"].get<std::string>()));

  // Keeps only the fallback messages from the program's debug log, so the caller can tell which
  // path developed the frame.
  const json logs = session.call("get_debug_logs", json::object())["resolve"];
  for (const json& e : logs) {
    const std::string message = e["message"];
    if (message.starts_with("manual_edit: GPU unavailable")) run.fallback_lines.push_back(message);
  }
  EXPECT_EQ(session.finish(), 0);
  return run;
}

TEST(EditSessionStdioE2E, OpenWarmFlushAndCloseOnTheDeviceAndWithout) {
  // An empty map leaves the environment as it is, so the Vulkan device is found.
  const SessionRun on_device = open_warm_flush_and_close({});
  // The streamed front() is evaluated only when the expectation fails, which happens only when the
  // list is non-empty.
  EXPECT_TRUE(on_device.fallback_lines.empty()) << on_device.fallback_lines.front();

  // The warm-up developed twice without a device; a fresh program says so once.
  const SessionRun without = open_warm_flush_and_close({{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}});
  // With VK_ICD_FILENAMES naming a missing file, the Vulkan loader finds no driver. ASSERT stops
  // the test before [0] is indexed if the count is wrong.
  ASSERT_EQ(without.fallback_lines.size(), 1u);
  EXPECT_TRUE(without.fallback_lines[0].starts_with(
      "manual_edit: GPU unavailable, using CPU tone fallback (Failed to find a Vulkan adapter (GPU required for "
      "Manual Edit): "))
      << without.fallback_lines[0];

  // The sizes must match before the loop walks both buffers in step, and a non-empty frame keeps
  // the mean below from dividing by zero.
  ASSERT_EQ(on_device.live_frame.size(), without.live_frame.size());
  ASSERT_FALSE(on_device.live_frame.empty());
  int worst = 0;
  double total = 0;
  for (std::size_t i = 0; i < on_device.live_frame.size(); ++i) {
    // Each char goes through uint8_t first, so bytes above 127 compare as 0..255 rather than as
    // negative values.
    const int delta = std::abs(int(std::uint8_t(on_device.live_frame[i])) - int(std::uint8_t(without.live_frame[i])));
    worst = std::max(worst, delta);
    total += delta;
  }
  // Device and CPU frames must agree within 2 on every byte and within 0.25 on average. One byte
  // in four differing by 1, for example, gives exactly 0.25.
  EXPECT_LE(worst, 2);
  EXPECT_LE(total / double(on_device.live_frame.size()), 0.25);
}

// Decodes a written JPEG and returns its width and height. If decoding fails, it records a failure
// and returns 0 by 0.
std::pair<std::uint32_t, std::uint32_t> jpeg_size(const fs::path& path) {
  auto image = thumbnails::decode_jpeg_full_size(testing::read_file(path));
  EXPECT_TRUE(image) << image.message();
  return image ? std::pair{image->width, image->height} : std::pair{0u, 0u};
}

TEST(EditSessionStdioE2E, RenderSettleZoomSaveExportAndDiscardMasks) {
  testing::TempDir data;
  const fs::path photos = data / "shoot";
  fs::create_directories(photos);
  // A 2200x440 photo with a 5:1 frame, so the zoom and export sizes below are easy to tell apart
  // from the preview-sized base.
  testing::write_file(photos / "a.jpg", testing::make_jpeg(testing::textured_image(2200, 440)));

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
  const std::string id = r["sessionId"];
  // close_edit_session takes this object as its payload, while settle and save wrap the same
  // object in "request".
  const json request = {{"sessionId", id}};

  // A slider drag: the live frame, bare RGBA at the draft's size.
  json settings = r["adjustments"];
  settings["exposure"] = 0.5;
  // One mask with no components, which gives discard_lumvane_masks something to remove at the end.
  settings["masks"] = json::array({{{"id", 1}, {"name", "Sky"}, {"components", json::array()}}});
  // An interactive change answers with the session's raw RGBA file at the draft size. No edit
  // record is written yet.
  const json live = session.call("set_edit_adjustments",
                                 {{"request", {{"sessionId", id}, {"adjustments", settings}, {"interactive", true}}}});
  ASSERT_TRUE(live.contains("resolve")) << live.dump();
  EXPECT_EQ(live["resolve"]["previewPath"], r["liveRgbaPath"]);
  EXPECT_EQ(live["resolve"]["width"], r["liveWidth"]);
  EXPECT_EQ(live["resolve"]["height"], r["liveHeight"]);
  EXPECT_EQ(live["resolve"]["rgbaRaw"], true);
  EXPECT_EQ(fs::file_size(r["liveRgbaPath"].get<std::string>()),
            r["liveWidth"].get<std::uint64_t>() * r["liveHeight"].get<std::uint64_t>() * 4);
  EXPECT_FALSE(fs::exists(photo + ".rrdata"));

  // The pause: the settled preview now, the edit record a moment later.
  // Full-size renders on a loaded machine (lavapipe develops on the CPU) take a while.
  const std::chrono::seconds render_quiet(120);
  // Settling answers at once with the JPEG preview (no rgbaRaw flag). The edit record appears
  // later, hence the polling, and then holds the exposure set above.
  const json settled = session.call("settle_edit_preview", {{"request", request}}, render_quiet);
  ASSERT_TRUE(settled.contains("resolve")) << settled.dump();
  EXPECT_EQ(settled["resolve"]["previewPath"], r["previewPath"]);
  EXPECT_FALSE(settled["resolve"].contains("rgbaRaw"));
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(photo + ".rrdata"); }));
  EXPECT_EQ(json::parse(testing::read_file(photo + ".rrdata"))["exposure"], 0.5);

  // A window at the centre, a tenth of each side; the answer reports the photo's full size of
  // 2200x440.
  const json zoomed = session.call(
      "request_edit_zoom_window",
      {{"request", {{"sessionId", id}, {"x", 0.5}, {"y", 0.5}, {"width", 0.1}, {"height", 0.1}, {"maxEdge", 64}}}},
      render_quiet);
  ASSERT_TRUE(zoomed.contains("resolve")) << zoomed.dump();
  EXPECT_EQ(zoomed["resolve"]["imageWidth"], 2200);
  EXPECT_EQ(zoomed["resolve"]["imageHeight"], 440);
  // A window of 220 frame pixels, written at most 64 wide.
  EXPECT_GE(zoomed["resolve"]["width"], 220);
  EXPECT_EQ(jpeg_size(zoomed["resolve"]["previewPath"].get<std::string>()).first, 64u);

  const json saved = session.call("save_edit_session", {{"request", request}}, render_quiet);
  ASSERT_TRUE(saved.contains("resolve")) << saved.dump();
  EXPECT_EQ(saved["resolve"]["sidecarPath"], photo + ".rrdata");
  // The save answers with a translation report of three empty lists.
  EXPECT_EQ(saved["resolve"]["translationReport"],
            json::parse(R"({"per_mask_notes":[],"session_toasts":[],"soft_cap_dropped":[]})"));

  // The export has the photo's own resolution, not the session's preview-sized base.
  const json full = {{"imageType", "jpg"}, {"dimensionMode", "full"}, {"edgeMode", "long"},
                     {"sizeValue", 0},     {"sizeUnit", "pixels"},    {"quality", 90}};
  const json exported = session.call("export_edit_session", {{"request", {{"sessionId", id}, {"settings", full}}}}, render_quiet);
  ASSERT_TRUE(exported.contains("resolve")) << exported.dump();
  const fs::path output = exported["resolve"]["outputPath"].get<std::string>();
  // The export is written beside the source photo, with "_edited" appended to its stem.
  EXPECT_EQ(output, photos / "a_edited.jpg");
  EXPECT_EQ(jpeg_size(output), (std::pair{2200u, 440u}));

  // Masks discarded: the record keeps its other settings.
  testing::write_file(photo + ".xmp",
                      R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                      R"(<rdf:Description rdf:about="" lumvane:MaskXmpDigest="9f2c"/></rdf:RDF></x:xmpmeta>)");
  // The discard takes the source path at the top of the payload and answers with a null resolve.
  EXPECT_EQ(session.call("discard_lumvane_masks", {{"sourcePath", photo}})["resolve"], nullptr);
  const json record = json::parse(testing::read_file(photo + ".rrdata"));
  EXPECT_FALSE(record.contains("masks"));
  EXPECT_EQ(record["exposure"], 0.5);
  EXPECT_EQ(testing::read_file(photo + ".xmp").find("MaskXmpDigest"), std::string::npos);

  EXPECT_EQ(session.call("close_edit_session", {{"sessionId", id}})["resolve"], nullptr);
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

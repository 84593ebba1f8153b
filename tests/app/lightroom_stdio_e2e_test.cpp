// The real lumvaneai through the stdio host: on Linux, Lightroom Classic is
// reported missing and a hand-off stops before it writes anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The record the detection command is expected to answer on Linux, whatever the request carries.
const json kLinuxRecord =
    json::parse(R"({"platformSupported":false,"platformName":"linux","installed":false,"executablePath":null})");

TEST(LightroomStdioE2E, DetectionAnswersTheLinuxRecord) {
  testing::TempDir data;
  // A file named like the editor's executable exists and its path is passed as configuredPath
  // below, yet the answer is still the Linux record.
  testing::write_file(data / "Lightroom.exe", "x");
  testing::StdioSession session(data.path());
  // An empty payload, a null request and a configured path all give the same record.
  EXPECT_EQ(session.call("detect_lightroom_classic_cmd", json::object())["resolve"], kLinuxRecord);
  EXPECT_EQ(session.call("detect_lightroom_classic_cmd", {{"request", nullptr}})["resolve"], kLinuxRecord);
  const json configured = {{"request", {{"configuredPath", (data / "Lightroom.exe").string()}}}};
  EXPECT_EQ(session.call("detect_lightroom_classic_cmd", configured)["resolve"], kLinuxRecord);
  // The request is still type-checked on Linux: an integer path is rejected with a text naming the
  // field and the type.
  EXPECT_EQ(session.call("detect_lightroom_classic_cmd", {{"request", {{"configuredPath", 3}}}})["reject"],
            "invalid args `request` for command `detect_lightroom_classic_cmd`: invalid type: integer `3`, "
            "expected a string");
  // Sent as a raw line because a json object cannot hold a key twice; the answer is looked up by
  // its id, 99.
  session.send_line(R"({"id":99,"cmd":"detect_lightroom_classic_cmd","payload":{"request":{"configuredPath":"a","configuredPath":"b"}}})");
  EXPECT_EQ(session.answer_for(99)["reject"],
            "invalid args `request` for command `detect_lightroom_classic_cmd`: duplicate field `configuredPath`");
  EXPECT_EQ(session.finish(), 0);
}

TEST(LightroomStdioE2E, TheHandoffStopsAtDetectionWithItsTwoEventsAndNoFolder) {
  testing::TempDir data;
  // TMPDIR points into the test folder, so any export folder the hand-off made would be found by
  // the loop at the end.
  fs::create_directories(data / "tmp");
  testing::write_file(data / "a.jpg", "jpeg");
  testing::StdioSession session(data.path(), {{"TMPDIR", (data / "tmp").string()}});
  const json request = {{"request", {{"photoPaths", {(data / "a.jpg").string()}}, {"albumId", 3}}}};

  // Before sign-in the export is refused outright.
  EXPECT_EQ(session.call("export_to_lightroom_cmd", request)["reject"], "Not authenticated");
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));
  // Registration may have emitted events; clearing them leaves only the export's own.
  session.events.clear();
  const std::string text = "Lightroom Classic is not installed. Set its path under Preferences \u2192 Export if needed.";
  EXPECT_EQ(session.call("export_to_lightroom_cmd", request)["reject"], text);
  std::vector<json> progress;
  for (const json& e : session.events) {
    if (e["event"] == "export-progress") progress.push_back(e["payload"]);
  }
  // Exactly two export-progress events: one at 0 of 1 while preparing, then an error carrying the
  // same text as the rejection.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0], json({{"phase", "progress"},
                               {"completed", 0},
                               {"total", 1},
                               {"exported", 0},
                               {"failed", 0},
                               {"message", "Preparing Lightroom export\u2026"}}));
  EXPECT_EQ(progress[1], json({{"phase", "error"},
                               {"completed", 0},
                               {"total", 1},
                               {"exported", 0},
                               {"failed", 0},
                               {"message", text}}));
  // No path under tmp may carry the export folder name or the app identifier, so the hand-off
  // wrote nothing there.
  for (const auto& entry : fs::recursive_directory_iterator(data / "tmp")) {
    EXPECT_EQ(entry.path().string().find("Lumvane-LR-Export"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().filename().string().find("com.lumvane"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

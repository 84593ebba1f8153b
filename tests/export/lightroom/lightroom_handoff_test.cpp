/*
 * Drives export_to_lightroom end to end against a LightroomRig whose clock, process table and
 * Lightroom executable the test controls. Each test checks the JSON result, the events the rig's
 * Lightroom records and the files left behind. The handoff copies photos into a ship folder under
 * the private temp root and installs the plug-in. It then launches or reuses Lightroom, writes an
 * import request into the plug-in folder and waits for it to be taken, quitting and relaunching
 * once if it is not. The command wrapper adds a sign-in check and progress events around the same
 * call.
 */
#include "export/lightroom/lightroom_handoff.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/private_temp.h"
#include "export/lightroom/lightroom_plugin.h"
#include "export/lightroom/lightroom_process.h"
#include "support/eventually.h"
#include "support/fake_lightroom.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::exporting::lightroom {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::seconds;
using testing::read_file;
using testing::write_file;

// The text shown when no executable is found for Lightroom.
constexpr const char* kNotInstalled =
    "Lightroom Classic is not installed. Set its path under Preferences \u2192 Export if needed.";

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "shoot");
    write_file(tmp / "shoot" / "IMG_1.CR3", "raw");
    write_file(tmp / "shoot" / "IMG_1.xmp", "<xmp/>");
    write_file(tmp / "shoot" / "IMG_2.jpg", "jpeg");
  }

  // Two photos under album 12 with no executable path. IMG_1.CR3's sidecar IMG_1.xmp is shipped
  // with it even though it is not listed.
  ExportToLightroomRequest request() const {
    return {{(tmp / "shoot" / "IMG_1.CR3").string(), (tmp / "shoot" / "IMG_2.jpg").string()}, 12, std::nullopt};
  }

  // Ship folders sit in Lumvane-LR-Export inside the private temp folder derived from the rig's
  // system temp. The dereference assumes that folder can be made.
  static std::string ship_root_of(testing::LightroomRig& rig) {
    return (*base::private_temp_folder(rig.system.system_temp) / "Lumvane-LR-Export").string();
  }

  testing::TempDir tmp;
};

TEST_F(Handoff, FirstTrySucceedsWithoutARestart) {
  testing::LightroomRig rig(tmp / "lr");
  // The plug-in's identifier line is present before export, so finding only "keep\n" afterwards
  // shows the launch path removed it.
  write_file(rig.fake.preferences() / "main.agprefs", "keep\nx = \"com.lumvane.export\"\n");
  auto r = export_to_lightroom(rig.system, request());
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(to_json(*r).dump(), R"({"exported":2,"failed":0,"shipFolder":")" + ship_root_of(rig) +
                                    R"(/12-1700000000","importUiOpened":true,"errors":[]})");
  // The import event names the canonical form of the ship folder, so the returned path is resolved
  // before comparing.
  const std::string canonical = fs::canonical(r->ship_folder).string();
  EXPECT_EQ(rig.fake.events(), (std::vector<std::string>{"launch 1", "import " + canonical}));
  EXPECT_EQ(read_file(fs::path(r->ship_folder) / "IMG_1.xmp"), "<xmp/>");
  EXPECT_EQ(read_file(rig.fake.preferences() / "main.agprefs"), "keep\n");
  EXPECT_TRUE(fs::is_regular_file(rig.fake.plugin_dir() / "ImportUrlHandler.lua"));
  // The plug-in removes the request file when it takes it, so its absence marks a consumed import.
  EXPECT_FALSE(fs::exists(rig.fake.plugin_dir() / kImportRequestFileName));
  // Staying under the 25-second fallback shows that the catalog line in the console log ended the
  // wait.
  EXPECT_LT(rig.clock.elapsed(), seconds(25));
}

TEST_F(Handoff, ALightroomRunningTwentySecondsIsUsedAsItIs) {
  testing::LightroomRig rig(tmp / "lr", {.catalog_line = false});
  ASSERT_TRUE(launch_lightroom(rig.system, rig.fake.exe()));
  ASSERT_TRUE(testing::eventually([&] { return !rig.fake.events().empty(); }));
  // With 20 extra seconds the running process meets the 20-second age test. The handoff then
  // neither waits (the clock stays at 0) nor rewrites preferences.
  rig.processes.extra_age_seconds = 20;
  const std::string prefs = "x = \"com.lumvane.export\"\n";
  write_file(rig.fake.preferences() / "main.agprefs", prefs);
  auto r = export_to_lightroom(rig.system, request());
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(rig.clock.elapsed(), std::chrono::milliseconds(0));
  EXPECT_EQ(read_file(rig.fake.preferences() / "main.agprefs"), prefs);
  EXPECT_EQ(rig.fake.events().size(), 2u);
}

TEST_F(Handoff, AYoungerLightroomIsWaitedForButNotRestarted) {
  testing::LightroomRig rig(tmp / "lr", {.catalog_line = false});
  ASSERT_TRUE(launch_lightroom(rig.system, rig.fake.exe()));
  ASSERT_TRUE(testing::eventually([&] { return !rig.fake.events().empty(); }));
  // A freshly launched process is younger than 20 s and no catalog line will come, so the catalog
  // wait runs to its 25-second fallback. No quit or second launch follows.
  auto r = export_to_lightroom(rig.system, request());
  ASSERT_TRUE(r) << r.message();
  EXPECT_GE(rig.clock.elapsed(), seconds(25));
  const std::vector<std::string> events = rig.fake.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "launch 1");
}

TEST_F(Handoff, ARequestNeverTakenIsRetriedOnceWithAFreshLightroom) {
  // With take = "never" the request is never consumed. After the first wait the handoff quits,
  // relaunches once and gives up after the second wait.
  testing::LightroomRig rig(tmp / "lr", {.take = "never"});
  write_file(rig.fake.preferences() / "main.agprefs", "keep\n");
  // What Lightroom would write while the plug-in loads.
  std::jthread lightroom([&](std::stop_token stop) {
    // Waits for the first launch event, or stops when the jthread's destructor requests stop at
    // the end of the test.
    testing::eventually([&] { return stop.stop_requested() || rig.fake.events().size() >= 1; });
    write_file(rig.fake.preferences() / "main.agprefs", "keep\nx = \"com.lumvane.export\"\n");
    write_file(rig.fake.plugin_dir() / "Info.lua", "changed");
  });
  auto r = export_to_lightroom(rig.system, request());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "Lightroom opened, but Import did not start. Quit Lightroom Classic and try again.");
  EXPECT_EQ(rig.fake.events(), (std::vector<std::string>{"launch 1", "quit", "launch 2"}));
  // Both the preference line and the changed Info.lua were written after the first launch, and
  // both are undone, so cleanup and the plug-in reinstall ran again before giving up.
  EXPECT_EQ(read_file(rig.fake.preferences() / "main.agprefs"), "keep\n");
  EXPECT_EQ(read_file(rig.fake.plugin_dir() / "Info.lua"),
            read_file(fs::path(LUMVANE_SOURCE_DIR) / "resources" / kShippedPluginFolderName / "Info.lua"));
  // The untaken request stays, naming the ship folder, which stays too.
  const fs::path ship = fs::path(ship_root_of(rig)) / "12-1700000000";
  // The request file holds the canonical ship path plus one newline.
  EXPECT_EQ(read_file(rig.fake.plugin_dir() / kImportRequestFileName), fs::canonical(ship).string() + "\n");
  EXPECT_TRUE(fs::exists(ship / "IMG_2.jpg"));
}

TEST_F(Handoff, ARequestTakenOnTheSecondLaunchSucceeds) {
  // Only the second launch consumes the request, so the events are launch 1, quit, launch 2, then
  // import.
  testing::LightroomRig rig(tmp / "lr", {.take = "second"});
  auto r = export_to_lightroom(rig.system, request());
  ASSERT_TRUE(r) << r.message();
  const std::vector<std::string> events = rig.fake.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "launch 2");
  EXPECT_TRUE(events[3].starts_with("import "));
  EXPECT_TRUE(r->import_ui_opened);
}

TEST_F(Handoff, StopsBeforeWritingAnythingWithoutLightroom) {
  testing::LightroomRig rig(tmp / "lr");
  rig.host.executable_ = std::nullopt;
  auto none = export_to_lightroom(rig.system, request());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), kNotInstalled);
  // Nothing is created under the rig's tmp folder when no executable is found.
  EXPECT_TRUE(fs::is_empty(tmp / "lr" / "tmp"));

  // The executable is still missing here, yet the message is about photos, so the empty-list check
  // runs before the installation check.
  auto empty = export_to_lightroom(rig.system, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.message(), "No photos to export");
}

TEST_F(Handoff, OnlyTheHostsExecutableIsEverStarted) {
  testing::LightroomRig rig(tmp / "lr");
  rig.host.executable_ = std::nullopt;
  // The script given as executable_path is never run. Only the host's executable may be started,
  // and with none found the call fails with a text distinct from kNotInstalled.
  write_file(tmp / "evil.sh", "#!/bin/sh\ntouch " + (tmp / "ran").string() + "\n");
  fs::permissions(tmp / "evil.sh", fs::perms::owner_all);
  ExportToLightroomRequest req = request();
  req.executable_path = (tmp / "evil.sh").string();
  auto r = export_to_lightroom(rig.system, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "Lightroom Classic executable path missing.");
  EXPECT_FALSE(fs::exists(tmp / "ran"));
  EXPECT_TRUE(rig.fake.events().empty());
}

TEST_F(Handoff, MissingPhotosAreListedAndAllMissingRemovesTheFolder) {
  testing::LightroomRig rig(tmp / "lr");
  ExportToLightroomRequest req = request();
  // The missing third photo is listed in errors and counted as failed, while the two existing ones
  // still export.
  req.photo_paths.push_back((tmp / "gone.jpg").string());
  auto r = export_to_lightroom(rig.system, req);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->exported, 2u);
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->errors, std::vector<std::string>{"File not found: " + (tmp / "gone.jpg").string()});

  // With every photo missing the call fails and the album-5 ship folder is not left behind.
  auto none = export_to_lightroom(rig.system, {{(tmp / "gone.jpg").string()}, 5, std::nullopt});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "No valid photo files to export.");
  EXPECT_FALSE(fs::exists(fs::path(ship_root_of(rig)) / "5-1700000000"));
}

TEST_F(Handoff, ASecondHandoffWhileOneRunsIsRefused) {
  testing::LightroomRig rig(tmp / "lr");
  // While handoff_running is set, a call is refused before anything is written. A later successful
  // call leaves the flag false again.
  rig.system.handoff_running = true;
  auto r = export_to_lightroom(rig.system, request());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), kHandoffAlreadyRunning);
  EXPECT_TRUE(fs::is_empty(tmp / "lr" / "tmp"));
  rig.system.handoff_running = false;
  EXPECT_TRUE(export_to_lightroom(rig.system, request()));
  EXPECT_FALSE(rig.system.handoff_running);
}

TEST(HandoffPaths, OnlyTheExtendedLengthPrefixIsDropped) {
  EXPECT_EQ(strip_extended_length_prefix(R"(\\?\C:\Temp\ship)"), R"(C:\Temp\ship)");
  EXPECT_EQ(strip_extended_length_prefix(R"(\\?\)"), "");
  EXPECT_EQ(strip_extended_length_prefix(R"(\\.\C:\x)"), R"(\\.\C:\x)");
  EXPECT_EQ(strip_extended_length_prefix("/tmp/ship"), "/tmp/ship");
}

TEST(HandoffRequest, ReadsObjectOrThreeValueArray) {
  // The object form ignores unknown keys and reads a null albumId as absent.
  auto from_object = (read_export_to_lightroom_request(
      json{{"photoPaths", {"/a.jpg"}}, {"albumId", nullptr}, {"executablePath", "/lr"}, {"extra", 1}}));
  EXPECT_EQ(from_object.photo_paths, std::vector<std::string>{"/a.jpg"});
  EXPECT_EQ(from_object.album_id, std::nullopt);
  EXPECT_EQ(from_object.executable_path, "/lr");
  auto from_array =
      (read_export_to_lightroom_request(json::array({{"/b.jpg"}, 4, nullptr})));
  EXPECT_EQ(from_array.album_id, 4);
  EXPECT_EQ(from_array.executable_path, std::nullopt);
  try {
    // photoPaths is required, and its absence throws with the field name.
    read_export_to_lightroom_request(json{{"albumId", 1}});
    FAIL() << "read a request without photos";
  } catch (const base::JsonReadError& e) {
    EXPECT_EQ(std::string(e.what()), "missing field `photoPaths`");
  }
}

// Wires LightroomCommandServices to the rig's system, a sign-in check that passes or fails with
// "Not authenticated", and an event sink that records each event as name plus payload.
struct CommandRig {
  explicit CommandRig(testing::LightroomRig& rig, bool signed_in = true) {
    services.system = &rig.system;
    services.require_sign_in = [signed_in]() -> Status {
      if (signed_in) return Status::ok();
      return Error{"Not authenticated"};
    };
    services.events = [this](const std::string& name, const nlohmann::ordered_json& payload) {
      // The ordered_json payload is dumped and reparsed into plain json so it can be compared with
      // json::parse results.
      events.push_back(json{{"event", name}, {"payload", json::parse(payload.dump())}});
    };
  }
  LightroomCommandServices services;
  std::vector<json> events;
};

TEST_F(Handoff, CommandSendsProgressThenDone) {
  testing::LightroomRig rig(tmp / "lr");
  CommandRig cmd(rig);
  auto r = export_to_lightroom_cmd(cmd.services, request());
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ((*r)["exported"], 2);
  ASSERT_EQ(cmd.events.size(), 2u);
  // The first event is sent before the work begins, with total set to the photo count and a
  // preparing message. The second event reports phase done with the final counts.
  EXPECT_EQ(cmd.events[0], json::parse(R"({"event":"export-progress","payload":{"phase":"progress","completed":0,
      "total":2,"exported":0,"failed":0,"message":"Preparing Lightroom export\u2026"}})"));
  EXPECT_EQ(cmd.events[1], json::parse(R"({"event":"export-progress","payload":{"phase":"done","completed":2,
      "total":2,"exported":2,"failed":0}})"));
}

TEST_F(Handoff, CommandSendsProgressThenErrorForAnEmptyList) {
  testing::LightroomRig rig(tmp / "lr");
  CommandRig cmd(rig);
  auto r = export_to_lightroom_cmd(cmd.services, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "No photos to export");
  ASSERT_EQ(cmd.events.size(), 2u);
  // An empty list still gets an opening progress event, followed by an error event carrying the
  // same text as the returned error.
  EXPECT_EQ(cmd.events[0]["payload"]["total"], 0);
  EXPECT_EQ(cmd.events[1]["payload"], json::parse(R"({"phase":"error","completed":0,"total":0,"exported":0,
      "failed":0,"message":"No photos to export"})"));
}

TEST_F(Handoff, CommandSignedOutAnswersTheSignInTextWithoutAnEvent) {
  testing::LightroomRig rig(tmp / "lr");
  CommandRig cmd(rig, /*signed_in=*/false);
  // Sign-in is checked first, so no event is sent and Lightroom is never launched.
  auto r = export_to_lightroom_cmd(cmd.services, request());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "Not authenticated");
  EXPECT_TRUE(cmd.events.empty());
  EXPECT_TRUE(rig.fake.events().empty());
}

}  // namespace
}  // namespace lumvane::exporting::lightroom

/*
 * Checks the bundled Lightroom plug-in and the helpers around it. The shipped folder must parse as
 * Lua and name its identifier and URL handler. Candidate source folders are searched in a fixed
 * order for one holding both Info.lua and Init.lua, and installing copies that folder into the
 * host's plug-in folder. Further tests cover removing preference lines that name the plug-in,
 * writing the import request file, opening the import link through a shell opener, and polling on
 * a clock until the request file is removed.
 */
#include "export/lightroom/lightroom_plugin.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_lightroom.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tool_output.h"

namespace lumvane::exporting::lightroom {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::read_file;
using testing::write_file;

const fs::path kShippedPlugin = fs::path(LUMVANE_SOURCE_DIR) / "resources" / kShippedPluginFolderName;

// The finder needs both Info.lua and Init.lua, so with_init = false makes a folder that is passed
// over.
void make_plugin(const fs::path& dir, bool with_init = true) {
  fs::create_directories(dir);
  write_file(dir / "Info.lua", "return {}");
  if (with_init) write_file(dir / "Init.lua", "");
}

TEST(LightroomPlugin, ShippedFolderIsValidLuaNamingTheIdentifier) {
  int lua_files = 0;
  for (const auto& entry : fs::directory_iterator(kShippedPlugin)) {
    if (entry.path().extension() != ".lua") continue;
    ++lua_files;
    SCOPED_TRACE(entry.path().string());
    // luac -p only parses each file, so syntax is checked without running any plug-in code.
    testing::tool_output({LUMVANE_LUAC, "-p", entry.path().string()});
  }
  // At least three Lua files must exist, and Info.lua must contain the identifier and handler
  // assignments exactly as written.
  EXPECT_GE(lua_files, 3);
  EXPECT_NE(read_file(kShippedPlugin / "Info.lua").find("LrToolkitIdentifier = \"com.lumvane.export\""),
            std::string::npos);
  EXPECT_NE(read_file(kShippedPlugin / "Info.lua").find("URLHandler = \"ImportUrlHandler.lua\""), std::string::npos);
  // The build places it beside the program too.
  EXPECT_TRUE(fs::is_regular_file(fs::path(LUMVANE_BINARY).parent_path() / kShippedPluginFolderName / "Init.lua"));
}

TEST(LightroomPlugin, CandidatesComeInOrderAndNeedBothMarkerFiles) {
  testing::TempDir tmp;
  const fs::path exe = tmp / "app" / "bin" / "lumvaneai";
  const std::vector<fs::path> candidates = bundled_plugin_candidates(tmp / "src", exe);
  // The order is the source tree's resources folder, then the folder beside the executable, then
  // its resources subfolder, then ../Resources relative to it.
  ASSERT_EQ(candidates, (std::vector<fs::path>{
                            tmp / "src" / "resources" / kShippedPluginFolderName,
                            tmp / "app" / "bin" / kShippedPluginFolderName,
                            tmp / "app" / "bin" / "resources" / kShippedPluginFolderName,
                            tmp / "app" / "bin" / ".." / "Resources" / kShippedPluginFolderName,
                        }));
  // Without a source dir only the three executable-based entries remain, and without either input
  // the list is empty.
  EXPECT_EQ(bundled_plugin_candidates(std::nullopt, std::nullopt), std::vector<fs::path>());
  EXPECT_EQ(bundled_plugin_candidates(std::nullopt, exe).size(), 3u);

  EXPECT_EQ(find_bundled_plugin_source(candidates), std::nullopt);
  // candidates[1] lacks Init.lua, so candidates[3] is chosen. Once candidates[1] is complete it
  // wins, because earlier entries take precedence.
  make_plugin(candidates[1], /*with_init=*/false);
  make_plugin(candidates[3]);
  EXPECT_EQ(find_bundled_plugin_source(candidates), candidates[3]);
  make_plugin(candidates[1]);
  EXPECT_EQ(find_bundled_plugin_source(candidates), candidates[1]);
}

TEST(LightroomPlugin, InstallRefreshesFilesAndKeepsExtraOnes) {
  testing::TempDir tmp;
  testing::LightroomRig rig(tmp.path());
  auto installed = install_lightroom_plugin(rig.system);
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_EQ(*installed, rig.fake.plugin_dir());
  EXPECT_EQ(read_file(*installed / "Info.lua"), read_file(kShippedPlugin / "Info.lua"));
  // A reinstall overwrites the files it ships but leaves other files in the folder alone.
  write_file(*installed / "Info.lua", "changed");
  write_file(*installed / "extra.txt", "mine");
  ASSERT_TRUE(install_lightroom_plugin(rig.system));
  EXPECT_EQ(read_file(*installed / "Info.lua"), read_file(kShippedPlugin / "Info.lua"));
  EXPECT_EQ(read_file(*installed / "extra.txt"), "mine");
}

TEST(LightroomPlugin, InstallFailuresHaveTheirTexts) {
  testing::TempDir tmp;
  testing::LightroomRig rig(tmp.path());
  rig.system.plugin_sources = {tmp / "nowhere"};
  auto missing = install_lightroom_plugin(rig.system);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "Bundled Lightroom plugin is missing from the app.");

  // plugin_sources still points nowhere, yet this text names Modules, so the Modules folder is
  // looked up before the plug-in source.
  rig.host.modules_ = std::nullopt;
  auto no_modules = install_lightroom_plugin(rig.system);
  ASSERT_FALSE(no_modules);
  EXPECT_EQ(no_modules.message(), "Lightroom Modules folder not found on this OS");

  make_plugin(tmp / "src");
  write_file(tmp / "blocker", "a file where a folder should be");
  // A regular file where a parent folder should be makes folder creation fail. The message carries
  // the step name and the OS error number.
  Status s = copy_dir_recursive(tmp / "src", tmp / "blocker" / "plugin");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "create plugin dir: Not a directory (os error 20)");
  // A missing source fails at the read step with the OS "no such file" error.
  Status unreadable = copy_dir_recursive(tmp / "no-source", tmp / "dest");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.message(), "read plugin source: No such file or directory (os error 2)");
}

TEST(LightroomPlugin, PreferenceLinesNamingThePluginGoAndEverythingElseStays) {
  testing::TempDir tmp;
  testing::LightroomRig rig(tmp.path());
  const fs::path prefs = rig.fake.preferences();
  // In the CRLF file only the matching line and its CRLF go. In the tail file a final line without
  // a newline also goes, and the kept line keeps its own newline.
  write_file(prefs / "crlf.agprefs", "a = 1\r\nplugin = \"com.lumvane.export\"\r\nb = 2\r\n");
  write_file(prefs / "tail.agprefs", "a = 1\nlast = \"x/com.lumvane.export.lrplugin\"");
  write_file(prefs / "other.agprefs", "a = 1\n");
  // This file names the identifier, yet it is left as it was.
  write_file(prefs / "upper.AGPREFS", "com.lumvane.export\n");
  // other.agprefs is backdated an hour, so an unchanged time shows that a file with no matching
  // line is not rewritten.
  const fs::file_time_type old = fs::last_write_time(prefs / "other.agprefs") - std::chrono::hours(1);
  fs::last_write_time(prefs / "other.agprefs", old);

  clear_plugin_preference_lines(rig.host);
  EXPECT_EQ(read_file(prefs / "crlf.agprefs"), "a = 1\r\nb = 2\r\n");
  EXPECT_EQ(read_file(prefs / "tail.agprefs"), "a = 1\n");
  EXPECT_EQ(read_file(prefs / "upper.AGPREFS"), "com.lumvane.export\n");
  EXPECT_EQ(fs::last_write_time(prefs / "other.agprefs"), old);
  // A missing preferences folder yields an empty list rather than an error.
  EXPECT_EQ(list_lightroom_preference_files(tmp / "missing"), std::vector<fs::path>());
}

TEST(LightroomPlugin, TheRequestIsReplacedWholeInAnExistingPluginFolder) {
  testing::TempDir tmp;
  testing::LightroomRig rig(tmp.path());
  // With no plug-in folder the write fails and does not create the folder.
  Status no_folder = write_import_request(rig.host, "/ship/1");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.message(), "Could not ask Lightroom to import: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(rig.fake.plugin_dir()));

  fs::create_directories(rig.fake.plugin_dir());
  // A shorter request replaces a longer one completely, leaving no tail of the old text.
  write_file(rig.fake.plugin_dir() / kImportRequestFileName, "/older/request/that/is/longer\n");
  ASSERT_TRUE(write_import_request(rig.host, "/ship/1"));
  EXPECT_EQ(read_file(rig.fake.plugin_dir() / kImportRequestFileName), "/ship/1\n");
}

TEST(LightroomPlugin, OpeningTheLinkMapsTheHandlersOutcome) {
  testing::TempDir tmp;
  testing::LightroomRig rig(tmp.path());
  // The rig's opener succeeds. A handler that cannot be spawned reports the OS error, and one that
  // runs but exits nonzero ("false") gets the plain text.
  EXPECT_TRUE(open_lightroom_import_ui(rig.opener));
  SpawnShellOpener missing((tmp / "no-such-handler").string());
  Status not_started = open_lightroom_import_ui(missing);
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.message(), "Couldn't open Lightroom Import: No such file or directory (os error 2)");
  SpawnShellOpener failing("false");
  Status failed = open_lightroom_import_ui(failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "Couldn't open Lightroom Import.");
}

TEST(LightroomPlugin, WaitingForTheRequestEndsWhenItGoesOrAtTheLimit) {
  testing::TempDir tmp;
  testing::LightroomRig rig(tmp.path());
  const fs::path request = rig.fake.plugin_dir() / kImportRequestFileName;
  // With no request file the wait succeeds at once without advancing the clock.
  EXPECT_TRUE(wait_for_import_request_consumed(rig.host, rig.clock, seconds(15)));
  EXPECT_EQ(rig.clock.elapsed(), milliseconds(0));

  fs::create_directories(rig.fake.plugin_dir());
  write_file(request, "/ship\n");
  // A request that stays makes the wait fail once the 15-second limit has passed, with less than
  // 300 ms of overshoot.
  EXPECT_FALSE(wait_for_import_request_consumed(rig.host, rig.clock, seconds(15)));
  EXPECT_GE(rig.clock.elapsed(), seconds(15));
  EXPECT_LT(rig.clock.elapsed(), seconds(15) + milliseconds(300));

  // A fresh clock starts at zero. The thread removes the request once that clock reaches 2 s, and
  // the wait must notice before 5 s.
  testing::FakeClock clock;
  std::jthread plugin([&](std::stop_token stop) {
    while (!stop.stop_requested() && clock.elapsed() < seconds(2)) std::this_thread::sleep_for(milliseconds(1));
    fs::remove(request);
  });
  EXPECT_TRUE(wait_for_import_request_consumed(rig.host, clock, seconds(15)));
  EXPECT_GE(clock.elapsed(), seconds(2));
  EXPECT_LT(clock.elapsed(), seconds(5));

  // With no Modules folder the wait reports false.
  rig.host.modules_ = std::nullopt;
  EXPECT_FALSE(wait_for_import_request_consumed(rig.host, rig.clock, seconds(15)));
}

}  // namespace
}  // namespace lumvane::exporting::lightroom

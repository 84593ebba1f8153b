/*
 * Checks how detect_lightroom_classic combines a host with an optional configured path, and how
 * the detect request is read from JSON. On the Linux host the answer is fixed whatever path is
 * given. On the test host, a configured path is trimmed and kept only if a file or folder exists
 * there; otherwise the host's own executable_ decides. Results are checked both as struct fields
 * and as to_json text.
 */
#include "export/lightroom/lightroom_detection.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "export/lightroom/linux_lightroom.h"
#include "support/fake_lightroom.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::exporting::lightroom {
namespace {

using nlohmann::json;

TEST(LightroomDetection, LinuxAnswersItsOwnRecordWhateverIsConfigured) {
  testing::TempDir tmp;
  testing::write_file(tmp / "Lightroom.exe", "x");
  const LinuxLightroomHost host;
  // The cases are no path, a blank path, an existing file and an existing folder. None of them
  // makes Linux report support or an installation, and executablePath stays null in each.
  for (const std::optional<std::string>& configured :
       {std::optional<std::string>(), std::optional<std::string>("   "), std::optional<std::string>((tmp / "Lightroom.exe").string()),
        std::optional<std::string>(tmp.path().string())}) {
    SCOPED_TRACE(configured.value_or("(none)"));
    EXPECT_EQ(to_json(detect_lightroom_classic(host, configured)).dump(),
              R"({"platformSupported":false,"platformName":"linux","installed":false,"executablePath":null})");
  }
}

TEST(LightroomDetection, AConfiguredPathIsTrimmedAndKeptOnlyWhenSomethingIsThere) {
  testing::TempDir tmp;
  testing::FakeLightroom fake(tmp.path(), {});
  testing::TestLightroomHost host(fake);
  testing::write_file(tmp / "Lightroom.exe", "x");
  const std::string exe = (tmp / "Lightroom.exe").string();
  struct Case {
    const char* name;
    std::optional<std::string> configured;
    std::optional<std::string> host_finds;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"trimmed file", " \t" + exe + "\u00a0\n", std::nullopt, exe},
      {"a folder counts", tmp.path().string(), std::nullopt, tmp.path().string()},
      {"missing, host finds none", (tmp / "gone.exe").string(), std::nullopt, std::nullopt},
      {"missing, host finds one", (tmp / "gone.exe").string(), fake.exe().string(), fake.exe().string()},
      {"blank", "  ", fake.exe().string(), fake.exe().string()},
      {"none", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // executable_ is reset on every case so one case's host answer never carries into the next.
    host.executable_ = c.host_finds;
    const LightroomClassicInfo info = detect_lightroom_classic(host, c.configured);
    EXPECT_TRUE(info.platform_supported);
    EXPECT_EQ(info.platform_name, "test");
    EXPECT_EQ(info.installed, c.want.has_value());
    EXPECT_EQ(info.executable_path, c.want);
  }
}

TEST(LightroomDetection, RequestReadsAbsentNullObjectOrOneValueArray) {
  // Null, an empty object and a null configuredPath all mean no path. Unknown keys are ignored,
  // and a one-element array is read by position.
  EXPECT_EQ(read_detect_lightroom_request(json()), std::nullopt);
  EXPECT_EQ(read_detect_lightroom_request(json::object()), std::nullopt);
  EXPECT_EQ(read_detect_lightroom_request(json{{"configuredPath", nullptr}}), std::nullopt);
  EXPECT_EQ(read_detect_lightroom_request(json{{"configuredPath", "C:/LR"}, {"other", 1}}), "C:/LR");
  EXPECT_EQ(read_detect_lightroom_request(json::array({"C:/LR"})), "C:/LR");
  try {
    read_detect_lightroom_request(json{{"configuredPath", 5}});
    FAIL() << "read a number as a path";
  } catch (const base::JsonReadError& e) {
    EXPECT_EQ(std::string(e.what()), "invalid type: integer `5`, expected a string");
  }
}

}  // namespace
}  // namespace lumvane::exporting::lightroom

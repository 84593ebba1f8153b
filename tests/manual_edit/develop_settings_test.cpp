// The default develop settings, the completion rule that lays stored
// settings over them, and the edit record file that stores them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_record.h"
#include "manual_edit/file_replace.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A key ending in a two-byte UTF-8 letter, checked as those exact bytes.
const std::string kCentre = "centr\xC3\xA9";

TEST(DefaultAdjustments, HoldsTheFortyTwoKeysWithTheirDefaults) {
  const json d = default_adjustments();
  ASSERT_TRUE(d.is_object());
  // masks is not a default key, though merging keeps it when it is stored.
  EXPECT_EQ(d.size(), 42u);
  EXPECT_FALSE(d.contains("masks"));
  EXPECT_EQ(d["toneMapper"], "basic");
  const json non_zero = {{"sharpnessThreshold", 15.0}, {"vignetteMidpoint", 50.0}, {"vignetteFeather", 50.0},
                         {"grainSize", 25.0},           {"grainRoughness", 50.0}};
  // Every numeric default is 0 except the five in non_zero. All are floats except
  // orientationSteps, which is an integer.
  for (const auto& [key, value] : d.items()) {
    if (!value.is_number()) continue;
    SCOPED_TRACE(key);
    EXPECT_EQ(value.get<double>(), non_zero.value(key, 0.0));
    EXPECT_EQ(value.is_number_float(), key != "orientationSteps");
  }
  EXPECT_EQ(d[kCentre], 0.0);
  EXPECT_EQ(d["colorGrading"]["blending"], 50.0);
  EXPECT_TRUE(d["aspectRatio"].is_null());
  EXPECT_TRUE(d["crop"].is_null());
  EXPECT_EQ(d["flipHorizontal"], false);
  EXPECT_EQ(d["flipVertical"], false);
  // The luma curve is a straight line from (0, 0) to (255, 255), and each of the eight hsl bands
  // starts at zero hue, saturation and luminance.
  EXPECT_EQ(d["curves"]["luma"], json::parse(R"([{"x":0.0,"y":0.0},{"x":255.0,"y":255.0}])"));
  EXPECT_EQ(d["hsl"].size(), 8u);
  EXPECT_EQ(d["hsl"]["magentas"], json::parse(R"({"hue":0.0,"saturation":0.0,"luminance":0.0})"));
}

TEST(DefaultAdjustments, WritesKeysInByteOrderWithFloatsKeepingTheirFraction) {
  // dump() sorts keys by their bytes, so the accented key follows "brightness" and precedes
  // "chromatic...". Floats print with ".0", while the integer orientationSteps prints without it.
  const std::string text = default_adjustments().dump();
  EXPECT_TRUE(text.starts_with(R"({"aspectRatio":null,"blacks":0.0,"brightness":0.0,)")) << text;
  EXPECT_NE(text.find(R"("orientationSteps":0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("sharpnessThreshold":15.0,)"), std::string::npos);
  // The accented key as its UTF-8 bytes, after the plain "centr..." keys would sort.
  EXPECT_NE(text.find("\"centr\xC3\xA9\":0.0"), std::string::npos);
  EXPECT_LT(text.find("\"brightness\""), text.find("\"centr\xC3\xA9\""));
  EXPECT_LT(text.find("\"centr\xC3\xA9\""), text.find("\"chromaticAberrationBlueYellow\""));
}

TEST(DefaultAdjustments, EveryCallIsAnIndependentCopy) {
  // Changing a top-level and a nested value in one copy must touch neither another copy nor later
  // results.
  json a = default_adjustments();
  const json b = default_adjustments();
  a["exposure"] = 2.0;
  a["hsl"]["reds"]["hue"] = 10;
  EXPECT_EQ(b["exposure"], 0.0);
  EXPECT_EQ(default_adjustments(), b);
  EXPECT_NE(a, b);
}

// The completion rule: the stored value, and what differs from the defaults
// afterwards (a JSON merge patch; null marks a key that went away).
TEST(MergeAdjustments, CompletesStoredSettingsFromTheDefaults) {
  struct Case {
    const char* name;
    const char* stored;
    const char* changes;  // applied to the defaults with merge_patch
    const char* null_key = nullptr;  // a key the stored value sets to null
  };
  // Any non-object stored value gives the bare defaults. Top-level keys replace defaults without a
  // type check, and unknown keys are kept. colorGrading is completed key by key down to each
  // wheel, while an hsl band or a curve channel is replaced whole, so the reds band keeps only its
  // hue.
  const Case cases[] = {
      {"null", "null", "{}"},
      {"number", "5", "{}"},
      {"string", R"("exposure")", "{}"},
      {"array", R"([{"exposure":1}])", "{}"},
      {"empty object", "{}", "{}"},
      {"unknown keys kept", R"({"exposure":1.5,"masks":[]})", R"({"exposure":1.5,"masks":[]})"},
      {"no type check", R"({"exposure":"bright","crop":{"x":1}})", R"({"exposure":"bright","crop":{"x":1}})"},
      {"wheel completed key by key", R"({"colorGrading":{"shadows":{"hue":200},"blending":20}})",
       R"({"colorGrading":{"shadows":{"hue":200},"blending":20}})"},
      {"hsl band replaced whole", R"({"hsl":{"reds":{"hue":10}}})",
       R"({"hsl":{"reds":{"saturation":null,"luminance":null,"hue":10}}})"},
      {"curve channel replaced", R"({"curves":{"luma":[{"x":0,"y":20},{"x":255,"y":255}]}})",
       R"({"curves":{"luma":[{"x":0,"y":20},{"x":255,"y":255}]}})"},
      {"non-object over an object", R"({"hsl":null,"colorGrading":{"midtones":3}})",
       R"({"colorGrading":{"midtones":3}})", "hsl"},
      {"empty objects keep the defaults", R"({"hsl":{},"curves":{},"colorGrading":{"global":{}}})", "{}"},
      {"unknown nested key added", R"({"hsl":{"teals":{"hue":1}},"colorGrading":{"shadows":{"x":1}}})",
       R"({"hsl":{"teals":{"hue":1}},"colorGrading":{"shadows":{"x":1}}})"},
      {"accent-less key is another key", R"({"centre":5})", R"({"centre":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json want = default_adjustments();
    want.merge_patch(json::parse(c.changes));
    // merge_patch deletes a key patched with null, but the stored null must remain as a value, so
    // it is set back.
    if (c.null_key) want[c.null_key] = nullptr;
    EXPECT_EQ(merge_adjustments_over_defaults(json::parse(c.stored)), want);
  }
}

TEST(EditRecord, WritesPrettySortedJsonThatReadsBack) {
  testing::TempDir dir;
  const fs::path photo = dir / "shoot" / "IMG_1.CR3";
  // The record sits beside the photo, with ".rrdata" added to the full file name including its
  // extension.
  const fs::path record = edit_record_path(photo);
  EXPECT_EQ(record, dir / "shoot" / "IMG_1.CR3.rrdata");

  json settings = default_adjustments();
  settings["exposure"] = 1;
  settings["masks"] = json::array({json{{"name", "Sky"}}});
  ASSERT_TRUE(write_rrdata_sidecar(record, settings));  // creates the folder
  const std::string text = testing::read_file(record);
  // Output uses two-space indentation with sorted keys, nested objects included, and the integer
  // exposure stays 1 rather than 1.0.
  EXPECT_TRUE(text.starts_with("{\n  \"aspectRatio\": null,\n  \"blacks\": 0.0,\n")) << text.substr(0, 80);
  EXPECT_NE(text.find("\n  \"colorGrading\": {\n    \"balance\": 0.0,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"exposure\": 1,\n"), std::string::npos);
  // Masks and other keys outside the defaults survive the round trip.
  EXPECT_EQ(read_rrdata_sidecar(record), settings);
  // Nothing is left beside the record.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shoot"), fs::directory_iterator()), 1);
}

TEST(EditRecord, ReadingCompletesOrFallsBackToTheDefaults) {
  testing::TempDir dir;
  const fs::path record = dir / "a.jpg.rrdata";
  struct Case {
    const char* name;
    std::string text;
    json want;
  };
  json partial = default_adjustments();
  partial["exposure"] = 1;
  partial["hsl"]["reds"] = json{{"hue", 10}};
  partial["colorGrading"]["shadows"]["hue"] = 30;
  partial["colorGrading"]["blending"] = 70;
  // A missing file, an array, null, broken JSON, invalid UTF-8 and 200 nested arrays all read as
  // the defaults. A partial object is completed as merge_adjustments_over_defaults does, with the
  // reds band keeping only its hue.
  const Case cases[] = {
      {"array", "[1,2]", default_adjustments()},
      {"null", "null", default_adjustments()},
      {"not json", "{\"exposure\":", default_adjustments()},
      {"not utf-8", "{\"lutPath\":\"\xff\"}", default_adjustments()},
      {"too deep", std::string(200, '[') + std::string(200, ']'), default_adjustments()},
      {"partial", R"({"exposure":1,"hsl":{"reds":{"hue":10}},"colorGrading":{"shadows":{"hue":30},"blending":70}})",
       partial},
  };
  EXPECT_EQ(read_rrdata_sidecar(record), default_adjustments()) << "missing file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(record, c.text);
    EXPECT_EQ(read_rrdata_sidecar(record), c.want);
  }
}

TEST(EditRecord, TemporaryNameCarriesProcessAndNanoseconds) {
  // The temporary sits in the record's folder and is named from the file name, the process id, the
  // nanoseconds and ".tmp", joined by dots.
  const fs::path temp = temporary_path_for("/photos/IMG_1.CR3.rrdata", "edit.rrdata");
  EXPECT_EQ(temp.parent_path(), "/photos");
  const std::string name = temp.filename().string();
  const std::string prefix = "IMG_1.CR3.rrdata." + std::to_string(::getpid()) + ".";
  ASSERT_TRUE(name.starts_with(prefix)) << name;
  ASSERT_TRUE(name.ends_with(".tmp")) << name;
  const std::string ns = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  EXPECT_GE(ns.size(), 19u) << name;  // nanoseconds since 1970 have 19 digits until 2286
  EXPECT_EQ(ns.find_first_not_of("0123456789"), std::string::npos) << name;

  // When the file name is not valid UTF-8, the given fallback name takes its place.
  EXPECT_TRUE(temporary_path_for(fs::path("/photos/") / "\xff.rrdata", "edit.rrdata")
                  .filename()
                  .string()
                  .starts_with("edit.rrdata."));
}

TEST(EditRecord, AFailedWriteKeepsTheOldRecordAndNamesTheStep) {
  testing::TempDir dir;
  const fs::path record = dir / "a.jpg.rrdata";
  json old = default_adjustments();
  old["exposure"] = 0.5;
  ASSERT_TRUE(write_rrdata_sidecar(record, old));

  // A folder where the record's folder should be.
  testing::write_file(dir / "file", "x");
  Status blocked = write_rrdata_sidecar(dir / "file" / "b.jpg.rrdata", old);
  // Errors read as the step, the path, the system text and the os error number. A regular file
  // where a folder is needed makes create_dir_all fail with error 20.
  EXPECT_EQ(blocked.message(), "create_dir_all " + (dir / "file").string() + ": Not a directory (os error 20)");

  // A folder standing at the record path: the rename fails and leaves nothing behind.
  fs::create_directories(dir / "c.jpg.rrdata" / "inside");
  Status renamed = write_rrdata_sidecar(dir / "c.jpg.rrdata", old);
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.message().starts_with("rename " + (dir / "c.jpg.rrdata.").string())) << renamed.message();
  EXPECT_TRUE(renamed.message().ends_with(".tmp -> " + (dir / "c.jpg.rrdata").string() +
                                          ": Is a directory (os error 21)"))
      << renamed.message();
  // Only a.jpg.rrdata, file and c.jpg.rrdata remain, so the failed rename left no temporary
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

  // root ignores directory permissions, so as root the write would not be refused.
  if (::geteuid() != 0) {
    ::chmod(dir.path().c_str(), 0555);
    json newer = default_adjustments();
    Status refused = write_rrdata_sidecar(record, newer);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(refused.message().starts_with("write " + record.string() + ".")) << refused.message();
    EXPECT_TRUE(refused.message().ends_with(".tmp: Permission denied (os error 13)")) << refused.message();
  }
  // None of the failures touched the first record.
  EXPECT_EQ(read_rrdata_sidecar(record), old);
}

}  // namespace
}  // namespace lumvane::manual_edit

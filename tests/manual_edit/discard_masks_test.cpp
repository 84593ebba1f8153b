// Discarding the program's masks: the mask section of the XMP sidecar goes
// with every other byte kept, and the edit record loses only its masks.
#include "manual_edit/discard_masks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_record.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Builds XMP sidecars from fixed fragments, writes one beside the photo, runs
// discard_lumvane_masks and compares the result byte for byte. The fragments join as head,
// optional digest attribute, end of the opening tag, optional mask group and range map, then
// indent and close, so each expected text is the input with the removed pieces left out. Other
// tests cover the JSON edit record, a folder with no sidecar, and a refused rewrite whose error
// text must reach the caller.
constexpr const char* kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    crs:Exposure2012=\"+0.50\"";
// An attribute inside the Description tag, so it sits before kOpenEnd closes that tag; removing it
// must also take its leading line feed and indent.
constexpr const char* kDigest = "\n    lumvane:MaskXmpDigest=\"9f2c\"";
constexpr const char* kOpenEnd = ">\n   <xmp:Label>Green</xmp:Label>\n   ";
constexpr const char* kMaskGroup =
    "<crs:MaskGroupBasedCorrections>\n"
    "    <rdf:Seq>\n"
    "     <rdf:li rdf:parseType=\"Resource\" crs:What=\"Correction\"/>\n"
    "    </rdf:Seq>\n"
    "   </crs:MaskGroupBasedCorrections>";
// Stays between the two removed elements in the first case, so only the elements themselves go,
// not the whitespace around them.
constexpr const char* kBetween = "\n   ";
constexpr const char* kRangeMap =
    "<crs:RangeMaskMapInfo>\n"
    "    <rdf:Description crs:RangeMaskMap=\"0 1\"/>\n"
    "   </crs:RangeMaskMapInfo>";
constexpr const char* kIndent = "\n  ";
constexpr const char* kClose = "</rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";

class DiscardMasksTest : public ::testing::Test {
 protected:
  // Every test needs the photo to exist in its own folder; the sidecar shares its name with the
  // extension swapped for xmp.
  DiscardMasksTest() {
    fs::create_directories(photo_.parent_path());
    testing::write_file(photo_, "raw");
  }

  testing::TempDir dir_;
  fs::path photo_ = dir_ / "shoot" / "IMG_1.CR2";
  fs::path sidecar_ = dir_ / "shoot" / "IMG_1.xmp";
};

TEST_F(DiscardMasksTest, TheMaskSectionGoesAndEveryOtherByteStays) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string head = kHead;
  const std::string tail = std::string(kIndent) + kClose;
  // In the first case three removals leave kOpenEnd and kBetween joined; the last case has a
  // digest value with no closing quote, and the file must come back unchanged while the call still
  // succeeds.
  const Case cases[] = {
      {"group, range map and digest",
       head + kDigest + kOpenEnd + kMaskGroup + kBetween + kRangeMap + tail,
       head + kOpenEnd + kBetween + tail},
      {"digest alone", head + kDigest + kOpenEnd + tail, head + kOpenEnd + tail},
      // The second element edit adds its empty fragment and a line feed.
      {"group without range map", head + kOpenEnd + kMaskGroup + tail, head + kOpenEnd + kIndent + "\n" + kClose},
      {"digest without closing quote", head + "\n    lumvane:MaskXmpDigest=\"9f2c" + kOpenEnd + tail,
       head + "\n    lumvane:MaskXmpDigest=\"9f2c" + kOpenEnd + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(sidecar_, c.before);
    ASSERT_TRUE(discard_lumvane_masks(photo_));
    EXPECT_EQ(testing::read_file(sidecar_), c.after);
  }
}

// The record holds the defaults plus an extra notInXmp key, so the comparison proves only masks is
// dropped rather than the record being rebuilt from XMP.
TEST_F(DiscardMasksTest, TheRecordLosesOnlyItsMasks) {
  json settings = default_adjustments();
  settings["exposure"] = 0.7;
  settings["notInXmp"] = "kept";
  json with_masks = settings;
  with_masks["masks"] = json::array({{{"id", 1}, {"name", "Sky"}}});
  ASSERT_TRUE(write_rrdata_sidecar(edit_record_path(photo_), with_masks));

  ASSERT_TRUE(discard_lumvane_masks(photo_));
  EXPECT_EQ(json::parse(testing::read_file(edit_record_path(photo_))), settings);
  // Rewriting the record must not create an XMP sidecar where none existed.
  EXPECT_FALSE(fs::exists(sidecar_));

  // A record that is not JSON is left as it is.
  testing::write_file(edit_record_path(photo_), "not json");
  ASSERT_TRUE(discard_lumvane_masks(photo_));
  EXPECT_EQ(testing::read_file(edit_record_path(photo_)), "not json");
}

TEST_F(DiscardMasksTest, NothingIsCreatedWhereNoSidecarIs) {
  ASSERT_TRUE(discard_lumvane_masks(photo_));
  std::size_t files = 0;
  // Counts regular files only; the photo is the single one expected, so any new sidecar or
  // temporary file would raise the count above one.
  for (const auto& e : fs::directory_iterator(photo_.parent_path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(DiscardMasksTest, AFailedRewriteAnswersItsText) {
  // An effective user id of 0 is root, for whom the permission change below would not stop file
  // creation.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  testing::write_file(sidecar_, std::string(kHead) + kDigest + kOpenEnd + kIndent + kClose);
  // The folder refuses new files, so the temporary file cannot be made.
  fs::permissions(photo_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  Status refused = discard_lumvane_masks(photo_);
  // Permissions are restored right after the call, before any check, so the temporary folder can
  // still be removed.
  fs::permissions(photo_.parent_path(), fs::perms::owner_all);
  EXPECT_TRUE(refused.message().starts_with("write sidecar: ")) << refused.message();
  EXPECT_TRUE(refused.message().ends_with("Permission denied (os error 13)")) << refused.message();
}

}  // namespace
}  // namespace lumvane::manual_edit

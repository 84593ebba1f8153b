#include "app/export_commands.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

std::string sidecar(const std::string& attributes) {
  return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
         R"(<rdf:Description )" +
         attributes + R"(/></rdf:RDF></x:xmpmeta>)";
}

TEST(ExportCommands, ASavedEditIsAnEditRecordOrEmbeddedSettingsThatReadAsJson) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string photo;
    std::string file;  // beside the photo
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"none", "a.jpg", "", "", false},
      {"edit record", "b.jpg", "b.jpg.rrdata", "{}", true},
      {"embedded settings", "c.jpg", "c.jpg.xmp",
       sidecar(R"(lumvane:Adjustments="{&quot;exposure&quot;:0.5}")"), true},
      {"raw sidecar", "d.CR2", "d.xmp", sidecar(R"(lumvane:Adjustments="{}")"), true},
      {"settings not JSON", "e.jpg", "e.jpg.xmp", sidecar(R"(lumvane:Adjustments="{broken")"), false},
      {"ratings only", "f.jpg", "f.jpg.xmp", sidecar(R"(xmp:Rating="4")"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(dir / c.photo, "photo");
    if (!c.file.empty()) testing::write_file(dir / c.file, c.text);
    EXPECT_EQ(has_saved_edit(dir / c.photo), c.want);
  }
}

TEST(ExportCommands, PhotosWithSavedEditsAreRefusedUntilEditsCanBeRendered) {
  testing::TempDir dir;
  testing::write_file(dir / "a.jpg", "photo");
  testing::write_file(dir / "b.jpg", "photo");
  testing::write_file(dir / "b.jpg.rrdata", "{}");
  const exporting::SavedEdits edits = saved_edits_for_export();
  auto plain = edits.find(dir / "a.jpg");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_value());
  auto edited = edits.find(dir / "b.jpg");
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.message(), "Saved edits cannot be exported yet.");
  auto rendered = edits.start_renderer()(nlohmann::json::object(), thumbnails::RgbImage{});
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.message(), "Saved edits cannot be exported yet.");
}

}  // namespace
}  // namespace lumvane::app

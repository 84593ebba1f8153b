/*
 * Checks how saved edits are found beside a photo and prepared for export. read_saved_edit accepts
 * an .rrdata record, or an XMP sidecar whose lumvane:Adjustments attribute parses as JSON.
 * saved_edits_for_export then looks each photo up, fills missing keys from the default
 * adjustments, and provides a renderer that applies a record to an image.
 */
#include "app/export_commands.h"

#include <gtest/gtest.h>

#include "manual_edit/develop_settings.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

// Wraps the given attributes in a minimal XMP packet with a single rdf:Description element.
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
  // Every case uses its own photo name, since all cases share one folder. A JPEG's sidecar is the
  // photo name plus ".xmp", while the raw file's replaces the extension. The &quot; entities must
  // be unescaped before the settings parse as JSON.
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
    // The "none" case writes no sidecar at all.
    if (!c.file.empty()) testing::write_file(dir / c.file, c.text);
    EXPECT_EQ(read_saved_edit(dir / c.photo).has_value(), c.want);
  }
}

TEST(ExportCommands, SavedEditsAreReadCompletedAndRendered) {
  testing::TempDir dir;
  testing::write_file(dir / "a.jpg", "photo");
  testing::write_file(dir / "b.jpg", "photo");
  // A crop of 50 percent on both axes, so rendering halves each side.
  testing::write_file(dir / "b.jpg.rrdata", R"({"exposure": 0.5, "crop": {"x": 0, "y": 0, "width": 50, "height": 50, "unit": "%"}})");
  testing::write_file(dir / "c.jpg", "photo");
  testing::write_file(dir / "c.jpg.xmp", sidecar(R"(lumvane:Adjustments="{&quot;contrast&quot;:12}")"));
  // A photo with no saved edit is still found, with an empty optional.
  const exporting::SavedEdits edits = saved_edits_for_export();

  auto plain = edits.find(dir / "a.jpg");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_value());

  auto recorded = edits.find(dir / "b.jpg");
  ASSERT_TRUE(recorded && recorded->has_value());
  EXPECT_EQ((**recorded)["exposure"], 0.5);
  // An edit record with only two keys comes back completed to the full default set.
  EXPECT_EQ((**recorded).size(), manual_edit::default_adjustments().size());

  auto embedded = edits.find(dir / "c.jpg");
  ASSERT_TRUE(embedded && embedded->has_value());
  EXPECT_EQ((**embedded)["contrast"], 12);
  EXPECT_EQ((**embedded)["exposure"], manual_edit::default_adjustments()["exposure"]);

  // The 50% crop turns the 400x300 input into 200x150.
  auto rendered = edits.start_renderer()(**recorded, testing::gradient_image(400, 300));
  ASSERT_TRUE(rendered) << rendered.message();
  EXPECT_EQ(rendered->image.width, 200u);
  EXPECT_EQ(rendered->image.height, 150u);
  // On the device where one is (lavapipe too), else on the CPU.
  EXPECT_TRUE(rendered->path == "gpu" || rendered->path == "cpu") << rendered->path;
}

}  // namespace
}  // namespace lumvane::app

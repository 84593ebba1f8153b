// A photo exported with an edit rendered into it: names that never overwrite,
// the photo's own resolution, originals copied unchanged, and refusals that
// leave nothing behind.
#include "export/edited_export.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane::exporting {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Defaults to full size at quality 90; each test picks only the type and, where needed, the
// dimension mode.
ExportSettingsDto settings(ExportImageType type, DimensionMode mode = DimensionMode::kFull) {
  ExportSettingsDto s;
  s.image_type = type;
  s.dimension_mode = mode;
  s.quality = 90;
  return s;
}

// Hands the decoded image back unchanged and notes its size.
struct PlainRender {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The returned renderer captures this, so the PlainRender must outlive every export given the
  // renderer. width and height keep the last image's size and stay 0 while nothing renders.
  EditRenderer renderer() {
    return [this](const json&, thumbnails::RgbImage image) -> Result<RenderedEdit> {
      width = image.width;
      height = image.height;
      return RenderedEdit{std::move(image), "cpu"};
    };
  }
};

// Lists only the folder's direct entries, not nested ones.
std::set<std::string> file_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class EditedExportTest : public ::testing::Test {
 protected:
  // Each test starts with one 400x304 raw fixture named IMG_7.CR2, alone in its own shoot folder.
  EditedExportTest() {
    fs::create_directories(shoot_);
    testing::DngOptions raw;
    raw.width = 400;
    raw.height = 304;
    testing::write_dng(photo_, raw);
  }

  testing::TempDir dir_;
  fs::path shoot_ = dir_ / "shoot";
  fs::path photo_ = shoot_ / "IMG_7.CR2";
};

TEST_F(EditedExportTest, EditedFilesAreNumberedBesideThePhotoAtItsOwnResolution) {
  PlainRender render;
  // With no output folder, the file goes beside the photo as stem_edited plus the chosen type's
  // extension.
  auto first = export_edited_photo(photo_, json::object(), settings(ExportImageType::kJpg), std::nullopt,
                                   render.renderer());
  ASSERT_TRUE(first) << first.message();
  EXPECT_EQ(*first, shoot_ / "IMG_7_edited.jpg");
  // The raw data decoded in full, not a preview-sized stand-in.
  EXPECT_EQ(render.width, 400u);
  EXPECT_EQ(render.height, 304u);
  auto written = thumbnails::decode_jpeg_full_size(testing::read_file(*first));
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(written->width, 400u);

  // The first export still exists, so the next free name adds _1 instead of overwriting it.
  auto second = export_edited_photo(photo_, json::object(), settings(ExportImageType::kJpg), std::nullopt,
                                    render.renderer());
  ASSERT_TRUE(second) << second.message();
  EXPECT_EQ(*second, shoot_ / "IMG_7_edited_1.jpg");

  // Small mode fits the long edge into 2048 and never enlarges.
  auto small = export_edited_photo(photo_, json::object(), settings(ExportImageType::kPng, DimensionMode::kSmall),
                                   dir_ / "out", render.renderer());
  ASSERT_TRUE(small) << small.message();
  EXPECT_EQ(*small, dir_ / "out" / "IMG_7_edited.png");
}

TEST_F(EditedExportTest, AnOriginalIsCopiedUnchangedUnderItsOwnName) {
  PlainRender render;
  // Beside the photo the original name is taken by the photo itself, so the copy is numbered
  // IMG_7_1.CR2, and its bytes match the source.
  auto beside = export_edited_photo(photo_, json::object(), settings(ExportImageType::kOriginal), std::nullopt,
                                    render.renderer());
  ASSERT_TRUE(beside) << beside.message();
  EXPECT_EQ(*beside, shoot_ / "IMG_7_1.CR2");
  EXPECT_EQ(testing::read_file(*beside), testing::read_file(photo_));

  // In another folder the copy keeps its exact name, and the original type never calls the
  // renderer.
  auto elsewhere = export_edited_photo(photo_, json::object(), settings(ExportImageType::kOriginal), dir_ / "copies",
                                       render.renderer());
  ASSERT_TRUE(elsewhere) << elsewhere.message();
  EXPECT_EQ(*elsewhere, dir_ / "copies" / "IMG_7.CR2");
  EXPECT_EQ(render.width, 0u);  // nothing rendered
}

TEST_F(EditedExportTest, ParallelExportsOfOneStemNeverShareAFile) {
  std::vector<std::future<Result<fs::path>>> running;
  for (int i = 0; i < 8; ++i) {
    // Eight threads export the same stem into one folder at once. The test fails if any two settle
    // on the same free name, since the set of paths would then hold fewer than eight.
    running.push_back(std::async(std::launch::async, [&] {
      return export_edited_photo(photo_, json::object(), settings(ExportImageType::kJpg), dir_ / "out",
                                 [](const json&, thumbnails::RgbImage image) -> Result<RenderedEdit> {
                                   return RenderedEdit{std::move(image), "cpu"};
                                 });
    }));
  }
  std::set<fs::path> paths;
  for (auto& r : running) {
    Result<fs::path> written = r.get();
    ASSERT_TRUE(written) << written.message();
    paths.insert(*written);
  }
  EXPECT_EQ(paths.size(), 8u);
  // Counting files on disk also catches one export overwriting another's file.
  EXPECT_EQ(file_names(dir_ / "out").size(), 8u);
}

TEST_F(EditedExportTest, FailuresLeaveNoFileAndNoFolder) {
  PlainRender render;
  for (auto [type, name] : {std::pair{ExportImageType::kAvif, "Avif"}, std::pair{ExportImageType::kJxl, "Jxl"},
                            std::pair{ExportImageType::kOriginalSettings, "OriginalSettings"}}) {
    // These types are refused with a message naming the type, before the export folder is created.
    auto refused = export_edited_photo(photo_, json::object(), settings(type), dir_ / "refused", render.renderer());
    EXPECT_EQ(refused.message(), std::string("Export format ") + name + " is not available yet");
  }
  EXPECT_FALSE(fs::exists(dir_ / "refused"));

  // A renderer error is passed through as the export's message, and again the folder is not
  // created.
  auto failed = export_edited_photo(photo_, json::object(), settings(ExportImageType::kJpg), dir_ / "failed",
                                    [](const json&, thumbnails::RgbImage) -> Result<RenderedEdit> {
                                      return Error{"Masks need more memory than is available at this export size"};
                                    });
  EXPECT_EQ(failed.message(), "Masks need more memory than is available at this export size");
  EXPECT_FALSE(fs::exists(dir_ / "failed"));

  testing::write_file(dir_ / "plain-file", "x");
  // A plain file in place of a parent folder makes folder creation fail, with the OS error text
  // appended.
  auto blocked = export_edited_photo(photo_, json::object(), settings(ExportImageType::kJpg), dir_ / "plain-file" / "out",
                                     render.renderer());
  EXPECT_EQ(blocked.message(),
            "Cannot create export folder " + (dir_ / "plain-file" / "out").string() + ": Not a directory (os error 20)");
  // None of the failures left anything beside the photo.
  EXPECT_EQ(file_names(shoot_), (std::set<std::string>{"IMG_7.CR2"}));
}

}  // namespace
}  // namespace lumvane::exporting

/*
 * Checks prepare_upload_folder, which exports a list of photos as JPEG or PNG into a new private
 * folder inside an UploadArea. It announces each written file through the batch hooks and reports
 * the folder, the written paths and the failure count.
 */
#include "export/gallery_upload.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "base/private_temp.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::exporting {
namespace {

namespace fs = std::filesystem;

ExportSettingsDto settings(ExportImageType type) {
  ExportSettingsDto s;
  s.image_type = type;
  s.quality = 80;
  return s;
}

class GalleryUpload : public ::testing::Test {
 protected:
  // Creates the sys folder that area is rooted at, and three JPEGs 64, 72 and 80 px wide by 48
  // high.
  void SetUp() override {
    fs::create_directories(tmp / "sys");
    for (int i = 0; i < 3; ++i) {
      photos.push_back((tmp / ("p" + std::to_string(i) + ".jpg")).string());
      testing::write_file(photos.back(), testing::make_jpeg(64 + 8 * i, 48));
    }
  }
  fs::path private_folder() const { return *base::private_temp_folder(tmp / "sys"); }

  testing::TempDir tmp;
  UploadArea area{tmp / "sys"};
  std::vector<std::string> photos;
};

// The type is checked before the list: a TIF export with an empty list reports the format, not the
// empty list.
TEST_F(GalleryUpload, RefusesOtherTypesBeforeTheListAndAnEmptyList) {
  auto tif = prepare_upload_folder({}, settings(ExportImageType::kTif), area, {}, {});
  ASSERT_FALSE(tif);
  EXPECT_EQ(tif.message(), "Lumvane upload supports JPEG and PNG only.");
  auto empty = prepare_upload_folder({}, settings(ExportImageType::kPng), area, {}, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.message(), "No photos to upload.");
}

TEST_F(GalleryUpload, AnnouncesEachFileAndRepeatsThemInTheResult) {
  // The mutex keeps announced sound if on_output is called from more than one thread.
  std::mutex mu;
  std::vector<std::string> announced;
  ExportBatchHooks hooks;
  hooks.on_output = [&](const std::string& path) {
    std::lock_guard lock(mu);
    announced.push_back(path);
  };
  std::vector<std::string> paths = photos;
  paths.push_back((tmp / "missing.jpg").string());
  auto r = prepare_upload_folder(paths, settings(ExportImageType::kJpg), area, {}, hooks);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(fs::path(r->output_dir).parent_path(), private_folder());
  // The missing file counts as one failure without failing the call. The other three are written,
  // announced and readable through the area.
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->paths.size(), 3u);
  EXPECT_EQ(std::set<std::string>(announced.begin(), announced.end()),
            std::set<std::string>(r->paths.begin(), r->paths.end()));
  for (const std::string& p : r->paths) EXPECT_TRUE(area.may_read(p)) << p;
  EXPECT_EQ(to_json(*r).dump().find(R"({"outputDir":")"), 0u);

  auto second = prepare_upload_folder(photos, settings(ExportImageType::kPng), area, {}, {});
  ASSERT_TRUE(second);
  EXPECT_NE(second->output_dir, r->output_dir);
  for (const std::string& dir : {r->output_dir, second->output_dir}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Each call gets its own folder, created with owner-only mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// When no file is written, the call fails and the private folder stays empty.
TEST_F(GalleryUpload, NothingWrittenLeavesNoFolder) {
  auto r = prepare_upload_folder({(tmp / "missing.jpg").string()}, settings(ExportImageType::kJpg), area, {}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "Could not prepare photos for upload.");
  EXPECT_TRUE(fs::is_empty(private_folder()));
}

}  // namespace
}  // namespace lumvane::exporting

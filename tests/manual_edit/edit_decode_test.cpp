// Where an edit session's base comes from (fit preview, HQ preview, the file
// itself) with the exact failure texts, and how exported files are named.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "manual_edit/edit_decode.h"
#include "manual_edit/output_paths.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::manual_edit {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Checks the order of sources decode_image_for_edit tries against a temporary previews folder: a
// RAW photo's Fit preview first, then its HQ thumbnail, then the file itself for standard formats,
// along with each failure's exact message. Fixture helpers compute where the preview cache puts a
// photo's Fit preview for album kAlbum and can make that cache unusable. The last two tests check
// export_extension and output_file_path, which choose an exported file's extension and its first
// unused name.
constexpr std::int64_t kAlbum = 3;

class EditDecodeTest : public ::testing::Test {
 protected:
  fs::path photo(const std::string& name) { return dir_ / name; }

  fs::path fit_path(const fs::path& photo) {
    return *thumbnails::loupe_cache_path(previews_, kAlbum, photo, thumbnails::LoupeTier::kFit);
  }

  // No preview can be made: the album's preview folder is a file.
  void block_previews() {
    fs::create_directories(previews_);
    write_file(previews_ / std::to_string(kAlbum), "not a folder");
  }

  // All tests share kAlbum, so fit_path and the decoder look in the same cache folder.
  Result<EditDecode> decode(const fs::path& photo) { return decode_image_for_edit(previews_, kAlbum, photo.string()); }

  testing::TempDir dir_;
  fs::path previews_ = dir_ / "previews";
};

TEST_F(EditDecodeTest, ARawPhotoOpensFromItsFitPreviewFirst) {
  const fs::path raw = photo("IMG_0001.CR2");
  // The RAW bytes are not an image, so success here shows the file itself was never decoded once
  // the 200x100 Fit preview was found.
  write_file(raw, "not really raw");
  write_file(fit_path(raw), testing::make_jpeg(200, 100));
  auto got = decode(raw);
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(got->image.width, 200u);
  EXPECT_EQ(got->image.height, 100u);
  EXPECT_EQ(got->seed, fit_path(raw));
  // A base taken from a preview reports is_raw false.
  EXPECT_FALSE(got->is_raw);
}

TEST_F(EditDecodeTest, ARawPhotoWithoutFitPreviewOpensFromItsHqPreview) {
  const fs::path raw = photo("r.dng");
  testing::DngOptions options;
  options.preview_jpeg = testing::make_jpeg(800, 532);
  // The DNG carries an 800x532 embedded preview and no Fit preview exists, so the decoder must
  // fall through to the HQ thumbnail path.
  testing::write_dng(raw, options);
  auto got = decode(raw);
  ASSERT_TRUE(got) << got.message();
  const fs::path hq = thumbnails::thumbnail_path(previews_, kAlbum, raw)->first;
  EXPECT_EQ(got->seed, hq);
  auto hq_image = thumbnails::decode_image_file(hq);
  ASSERT_TRUE(hq_image);
  // Pixel equality with a separate decode of the HQ file shows the base was read from that file as
  // written.
  EXPECT_EQ(got->image.pixels, hq_image->pixels);
}

TEST_F(EditDecodeTest, WithoutPreviewsStandardPhotosDecodeDirectlyAndUpright) {
  block_previews();
  const fs::path png = photo("p.png");
  write_file(png, testing::make_png(testing::gradient_image(30, 20)));
  auto from_png = decode(png);
  ASSERT_TRUE(from_png) << from_png.message();
  EXPECT_EQ(from_png->image.width, 30u);
  // The PNG was decoded directly, so there is no file to serve as the first preview.
  EXPECT_EQ(from_png->seed, std::nullopt);

  // A JPEG is its own seed, and its EXIF orientation is applied: crops and
  // masks are given in the displayed frame.
  const fs::path jpeg = photo("turned.JPG");
  write_file(jpeg, testing::with_exif_orientation(testing::make_jpeg(64, 48), 6));
  auto from_jpeg = decode(jpeg);
  ASSERT_TRUE(from_jpeg) << from_jpeg.message();
  // Orientation 6 is a quarter turn, so the 64x48 frame comes back as 48x64.
  EXPECT_EQ(from_jpeg->image.width, 48u);
  EXPECT_EQ(from_jpeg->image.height, 64u);
  EXPECT_EQ(from_jpeg->seed, jpeg);
}

TEST_F(EditDecodeTest, FailuresAnswerTheirExactTexts) {
  const fs::path raw = photo("IMG_0002.CR2");
  write_file(raw, "not really raw");
  const fs::path broken_fit_raw = photo("IMG_0003.CR2");
  write_file(broken_fit_raw, "not really raw");
  write_file(fit_path(broken_fit_raw), "not a jpeg");
  // The expected text embeds the decoder's own message for the same broken file, so the case does
  // not depend on that library's wording.
  const std::string fit_error = thumbnails::decode_image_file(fit_path(broken_fit_raw)).message();
  write_file(photo("notes.txt"), "hello");
  write_file(photo("noext"), "hello");

  struct Case {
    const char* name;
    fs::path path;
    std::string want;
  };
  // The extension is reported in lower case, notes.TXT giving txt, and a name with no extension
  // leaves nothing after the colon.
  const Case cases[] = {
      {"raw without previews", raw,
       "Could not decode image for Manual Edit (Fit/HQ preview missing for RAW). Wait for previews or re-import "
       "with generatePreviews enabled."},
      {"broken fit preview", broken_fit_raw, "Failed to open Fit preview: " + fit_error},
      {"text file", photo("notes.TXT"), "Unsupported image format: txt"},
      {"no extension", photo("noext"), "Unsupported image format: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.path).message(), c.want);
  }
}

TEST_F(EditDecodeTest, AnUndecodableStandardPhotoWithoutPreviewsSaysSo) {
  block_previews();
  const fs::path cut = photo("cut.jpg");
  const std::string jpeg = testing::make_jpeg(64, 48);
  // Cutting the JPEG to 40 bytes leaves a file the decoder cannot finish.
  write_file(cut, jpeg.substr(0, 40));
  auto got = decode(cut);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.message().starts_with("Failed to decode image: ")) << got.message();
  // The message must carry some decoder detail after the prefix, not the prefix alone.
  EXPECT_GT(got.message().size(), std::string("Failed to decode image: ").size());
}

TEST(ExportNames, ExtensionsFollowTheTypeOrTheSource) {
  struct Case {
    const char* type;
    const char* source;
    const char* want;
  };
  // original keeps the source's extension with its case, as NEF and Cr3 show, and for a.b.Cr3 only
  // the part after the last dot counts. A hidden file, no extension or a lone \xff byte gives bin,
  // while a trailing dot gives an empty extension.
  const Case cases[] = {
      {"jpg", "/p/photo.NEF", "jpg"},         {"tif", "/p/photo.NEF", "tif"},
      {"avif", "/p/photo.NEF", "avif"},       {"original", "/p/photo.NEF", "NEF"},
      {"original-settings", "/p/a.b.Cr3", "Cr3"}, {"original", "/p/.hidden", "bin"},
      {"original", "/p/noext", "bin"},        {"original", "/p/dot.", ""},
      {"original", "/p/bad.\xff", "bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.source);
    EXPECT_EQ(export_extension(c.type, c.source), c.want);
  }
}

TEST(ExportNames, OutputPathTakesTheFirstFreeNumber) {
  testing::TempDir dir;
  EXPECT_EQ(output_file_path(dir.path(), "photo_edited", "jpg"), dir / "photo_edited.jpg");
  write_file(dir / "photo_edited.jpg", "x");
  fs::create_directory(dir / "photo_edited_1.jpg");  // a folder takes the name too
  fs::create_symlink(dir / "gone", dir / "photo_edited_2.jpg");  // a broken link does not
  // photo_edited.jpg and the folder _1 are taken; _2 is a link to a missing target, which counts
  // as free, so _2 is returned although a link by that name exists.
  EXPECT_EQ(output_file_path(dir.path(), "photo_edited", "jpg"), dir / "photo_edited_2.jpg");
}

}  // namespace
}  // namespace lumvane::manual_edit

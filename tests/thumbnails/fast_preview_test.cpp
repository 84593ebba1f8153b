/*
 * Tests the fast preview path from prepared bytes to the file on disk. prepare_fast_preview_bytes
 * returns small upright JPEGs byte for byte and rewrites turned or oversized ones upright within
 * 480 pixels. write_file_atomic must create missing folders and leave no .tmp sibling after
 * success or failure. write_preview_jpeg and preview_from_raw_thumb write to fast_preview_path
 * only when given JPEG bytes, and they keep an existing preview longer than 32 bytes. The
 * FastPreviewWriter fixture fixes one temporary root, id 4 and source path, so each of its tests
 * targets the same preview file.
 */
#include "thumbnails/fast_preview.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;
using Size = std::pair<std::uint32_t, std::uint32_t>;

TEST(FastPreview, PreparesBytesUprightAndWithin480) {
  struct Case {
    const char* name;
    std::string jpeg;
    bool stored_as_is;
    // The expected upright size; {0, 0} marks input that is not a JPEG and skips the dimension
    // checks.
    Size want;
  };
  const std::string small = testing::make_jpeg(160, 120);
  // Orientation 6 swaps the sides, so 160 x 120 becomes 120 x 160. The large case fits its long
  // edge to 480, which gives a height of 1080 * 480 / 1620 = 320.
  const Case cases[] = {
      {"small upright kept byte for byte", small, true, {160, 120}},
      {"orientation 1 kept", testing::with_exif_orientation(small, 1), true, {160, 120}},
      {"orientation 6 turned", testing::with_exif_orientation(small, 6), false, {120, 160}},
      {"large shrunk", testing::make_jpeg(1620, 1080), false, {480, 320}},
      {"not a jpeg stored as is", std::string(40, 'x'), true, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = prepare_fast_preview_bytes(c.jpeg);
    // Byte-for-byte equality is how the test tells a passed-through file from a rewritten one.
    EXPECT_EQ(out == c.jpeg, c.stored_as_is);
    if (c.want.first != 0) {
      EXPECT_EQ(read_image_dimensions(out), c.want);
      // A kept file keeps whatever orientation its input carried, while a rewritten one is already
      // upright and must read as orientation 1.
      EXPECT_EQ(read_exif_orientation(out), c.stored_as_is ? read_exif_orientation(c.jpeg) : 1u);
    }
  }
}

TEST(FastPreview, AtomicWriteCreatesFoldersAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path target = dir / "a" / "b" / "k_fast.jpg";
  ASSERT_TRUE(write_file_atomic(target, "bytes"));
  EXPECT_EQ(testing::read_file(target), "bytes");
  // The write goes through a .tmp file next to the target, which must be gone once it succeeds.
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "k_fast.jpg.tmp"));
  ASSERT_TRUE(write_file_atomic(target, "newer"));
  EXPECT_EQ(testing::read_file(target), "newer");
}

TEST(FastPreview, AtomicWriteFailsWhereTheTargetCannotBeReplaced) {
  testing::TempDir dir;
  const fs::path target = dir / "k_fast.jpg";
  // A non-empty folder at the target path cannot be replaced by a file, so the write fails, and
  // its temporary file must not be left behind.
  fs::create_directories(target / "inside");  // a non-empty folder in the way
  EXPECT_FALSE(write_file_atomic(target, "bytes"));
  EXPECT_FALSE(fs::exists(dir / "k_fast.jpg.tmp"));
  testing::write_file(dir / "file", "x");
  // The parent here is a regular file, so no folder can be created beneath it.
  EXPECT_FALSE(write_file_atomic(dir / "file" / "k_fast.jpg", "bytes"));
}

class FastPreviewWriter : public ::testing::Test {
 protected:
  fs::path preview() const { return fast_preview_path(root_.path(), 4, "/photos/a.cr3"); }
  std::optional<fs::path> write(const std::string& bytes) {
    return write_preview_jpeg(root_.path(), 4, "/photos/a.cr3", bytes);
  }
  testing::TempDir root_;
};

// A JPEG cut to 31 bytes and a PNG are both refused, and neither leaves a preview file.
TEST_F(FastPreviewWriter, RefusesBytesThatAreNotAJpeg) {
  std::string short_jpeg = testing::make_jpeg(8, 8).substr(0, 31);
  std::string png = testing::make_png(testing::gradient_image(8, 8));
  EXPECT_EQ(write(short_jpeg), std::nullopt);
  EXPECT_EQ(write(png), std::nullopt);
  EXPECT_FALSE(fs::exists(preview()));
}

// Over 32 bytes counts as a finished preview: its path is returned and its content is left alone,
// even though it is not a JPEG.
TEST_F(FastPreviewWriter, KeepsAnExistingPreviewLongerThan32Bytes) {
  fs::create_directories(preview().parent_path());
  testing::write_file(preview(), std::string(33, 'p'));
  EXPECT_EQ(write(testing::make_jpeg(16, 16)), preview());
  EXPECT_EQ(testing::read_file(preview()), std::string(33, 'p'));
}

// At 32 bytes or less the file counts as no preview and is overwritten with the new JPEG.
TEST_F(FastPreviewWriter, ReplacesAPreviewOf32BytesOrLess) {
  fs::create_directories(preview().parent_path());
  testing::write_file(preview(), std::string(32, 'p'));
  const std::string jpeg = testing::make_jpeg(16, 16);
  EXPECT_EQ(write(jpeg), preview());
  EXPECT_EQ(testing::read_file(preview()), jpeg);
}

TEST_F(FastPreviewWriter, WritesARawPhotosEmbeddedPreview) {
  testing::DngOptions o;
  o.preview_jpeg = testing::make_jpeg(160, 120);
  const fs::path raw = root_.path() / "a.dng";
  testing::write_dng(raw, o);
  // The DNG's embedded preview is written under id 9 at its fast_preview_path, at its stored 160 x
  // 120.
  auto path = preview_from_raw_thumb(root_.path(), 9, raw);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, fast_preview_path(root_.path(), 9, raw));
  EXPECT_EQ(read_image_dimensions(testing::read_file(*path)), (Size{160, 120}));

  const fs::path bare = root_.path() / "bare.dng";
  // A DNG written with default options has no embedded preview, so there is no path and no file.
  testing::write_dng(bare, {});
  EXPECT_EQ(preview_from_raw_thumb(root_.path(), 9, bare), std::nullopt);
  EXPECT_FALSE(fs::exists(fast_preview_path(root_.path(), 9, bare)));
}

}  // namespace
}  // namespace lumvane::thumbnails

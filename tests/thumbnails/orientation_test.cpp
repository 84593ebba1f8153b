/*
 * Pins down how images are turned upright from EXIF orientation values and LibRaw flip codes, and
 * how the orientation tag is read from JPEG bytes. Each transform test starts from a tiny image
 * whose pixel values name their source position, so every expected pixel list shows where each
 * source pixel landed. Orientation values outside 1 to 8 leave the image unchanged. Unreadable
 * metadata falls back to orientation 1.
 */
#include "thumbnails/orientation.h"

#include <gtest/gtest.h>

#include "support/image_fixtures.h"

namespace lumvane::thumbnails {
namespace {

// A 3 x 2 grey image whose pixel values name their position: row 0 is
// 1 2 3, row 1 is 4 5 6.
GrayImage numbered() { return GrayImage{3, 2, {1, 2, 3, 4, 5, 6}}; }

TEST(Orientation, EachExifValueTurnsTheImageUpright) {
  struct Case {
    std::uint32_t orientation;
    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;
  };
  // Orientations 5 to 8 swap width and height. For example, 6 is a quarter turn clockwise: the
  // bottom-left pixel 4 leads the new top row, giving rows 4 1, 5 2, 6 3.
  const Case cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}},
      {2, 3, 2, {3, 2, 1, 6, 5, 4}},
      {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}},
      {5, 2, 3, {1, 4, 2, 5, 3, 6}},
      {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}},
      {8, 2, 3, {3, 6, 2, 5, 1, 4}},
      {0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {9, 3, 2, {1, 2, 3, 4, 5, 6}},
      {65535, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    GrayImage out = apply_exif_orientation(numbered(), c.orientation);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.pixels, c.pixels);
  }
}

TEST(Orientation, RgbPixelsMoveWithAllThreeChannels) {
  // 2 x 1: [A, B]; orientation 5 stacks A above B, 7 stacks B above A.
  RgbImage ab{2, 1, {10, 11, 12, 20, 21, 22}};
  RgbImage five = apply_exif_orientation(ab, 5);
  EXPECT_EQ(five.width, 1u);
  EXPECT_EQ(five.height, 2u);
  EXPECT_EQ(five.pixels, (std::vector<std::uint8_t>{10, 11, 12, 20, 21, 22}));
  RgbImage seven = apply_exif_orientation(ab, 7);
  EXPECT_EQ(seven.pixels, (std::vector<std::uint8_t>{20, 21, 22, 10, 11, 12}));
}

TEST(Orientation, OnePixelSurvivesEveryOrientation) {
  for (std::uint32_t o = 0; o <= 9; ++o) {
    SCOPED_TRACE(o);
    RgbImage out = apply_exif_orientation(RgbImage{1, 1, {7, 8, 9}}, o);
    EXPECT_EQ(out.width, 1u);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{7, 8, 9}));
  }
}

TEST(Orientation, LibrawFlipsMatchTheirExifEquivalents) {
  struct Case {
    std::int32_t flip;
    std::uint32_t same_as_exif;
  };
  // Only flips 3, 5 and 6 move pixels, matching EXIF 3, 8 and 6. Flips 0, 4, 7 and -1 leave the
  // image as it is.
  for (const Case& c : {Case{0, 1}, Case{3, 3}, Case{5, 8}, Case{6, 6}, Case{4, 1}, Case{7, 1}, Case{-1, 1}}) {
    SCOPED_TRACE(c.flip);
    EXPECT_EQ(apply_libraw_flip(numbered(), c.flip).pixels,
              apply_exif_orientation(numbered(), c.same_as_exif).pixels);
  }
}

TEST(Orientation, FlipMapsToExifOrientation) {
  struct Case {
    std::int32_t flip;
    std::uint32_t want;
  };
  // Every flip code other than 3, 5 and 6, including negative ones, maps to orientation 1.
  for (const Case& c : {Case{3, 3}, Case{4, 1}, Case{5, 8}, Case{6, 6}, Case{7, 1}, Case{0, 1}, Case{1, 1},
                        Case{2, 1}, Case{-1, 1}}) {
    SCOPED_TRACE(c.flip);
    EXPECT_EQ(flip_to_exif_orientation(c.flip), c.want);
  }
}

TEST(Orientation, ReadsTheOrientationTagOfExifData) {
  const std::string jpeg = testing::make_jpeg(16, 8);
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t want;
  };
  // Orientation 0 is returned as read rather than replaced by 1. Text that is not an image, a JPEG
  // without EXIF, an ASCII-typed tag or cut-off EXIF all give the default 1. Byte, short and long
  // tag types are all accepted.
  const Case cases[] = {
      {"not an image", "hello, world", 1},
      {"empty", "", 1},
      {"jpeg without exif", jpeg, 1},
      {"short 6", testing::with_exif_orientation(jpeg, 6), 6},
      {"short 0", testing::with_exif_orientation(jpeg, 0), 0},
      {"long 8", testing::with_exif_orientation(jpeg, 8, testing::ExifFieldType::kLong), 8},
      {"byte 3", testing::with_exif_orientation(jpeg, 3, testing::ExifFieldType::kByte), 3},
      {"ascii", testing::with_exif_orientation(jpeg, 6, testing::ExifFieldType::kAscii), 1},
      {"truncated exif", testing::with_exif_orientation(jpeg, 6).substr(0, 20), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_exif_orientation(c.bytes), c.want);
  }
}

}  // namespace
}  // namespace lumvane::thumbnails

// Crop geometry: quarter turns, flips, the banded free rotation and the crop
// rectangle in its three units, and the preview files written from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "manual_edit/crop_geometry.h"
#include "manual_edit/preview_writers.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::manual_edit {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One grey byte per pixel; neighbouring pixels differ, so any shift shows.
EditImage pattern(std::uint32_t width, std::uint32_t height, std::uint32_t channels = 1) {
  // Values are (7x + 13y + 50c) mod 251, always below 256. Horizontal and vertical neighbours
  // differ by 7 and 13, so a one-pixel shift changes what at() reads.
  EditImage img{width, height, channels, {}};
  img.pixels.resize(std::size_t{width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < channels; ++c)
        img.pixels[(std::size_t{y} * width + x) * channels + c] = static_cast<std::uint8_t>((x * 7 + y * 13 + c * 50) % 251);
  return img;
}

std::uint8_t at(const EditImage& img, std::uint32_t x, std::uint32_t y) {
  // Reads only the first channel of pixel (x, y).
  return img.pixels[(std::size_t{y} * img.width + x) * img.channels];
}

json geometry(const json& changes) {
  // Patches the defaults, so each test states only the keys it changes.
  json s = default_adjustments();
  s.merge_patch(changes);
  return s;
}

json crop(double x, double y, double width, double height, const char* unit) {
  return geometry({{"crop", {{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"unit", unit}}}});
}

TEST(CropGeometry, QuarterTurnsAreTakenModuloFourAndOnlyFromIntegers) {
  const EditImage img = pattern(5, 3);
  auto turned = [&](const json& steps) { return apply_crop_geometry(img, geometry({{"orientationSteps", steps}})); };
  const EditImage one = turned(1);
  ASSERT_EQ(one.width, 3u);
  ASSERT_EQ(one.height, 5u);
  EXPECT_EQ(at(one, 0, 0), at(img, 0, 2));  // clockwise: the bottom-left corner comes to the top left
  EXPECT_EQ(at(one, 2, 0), at(img, 0, 0));
  const EditImage three = turned(3);
  // Three clockwise steps bring the top-right corner to the top left.
  EXPECT_EQ(at(three, 0, 0), at(img, 4, 0));
  const EditImage two = turned(2);
  // A half turn brings the bottom-right corner there.
  EXPECT_EQ(at(two, 0, 0), at(img, 4, 2));
  // Steps count modulo four, so 5 acts as 1, -1 as 3 and 4 as none. 1.0 and "1" are not integers
  // and leave the image as it is.
  EXPECT_EQ(turned(5).pixels, one.pixels);
  EXPECT_EQ(turned(-1).pixels, three.pixels);
  EXPECT_EQ(turned(4).pixels, img.pixels);
  EXPECT_EQ(turned(1.0).pixels, img.pixels);
  EXPECT_EQ(turned("1").pixels, img.pixels);
}

TEST(CropGeometry, FlipsMirrorAfterTheTurn) {
  const EditImage img = pattern(5, 3);
  // flipHorizontal mirrors x and flipVertical mirrors y. Both together equal a half turn, and a
  // non-boolean 1 is ignored.
  const EditImage h = apply_crop_geometry(img, geometry({{"flipHorizontal", true}}));
  EXPECT_EQ(at(h, 0, 0), at(img, 4, 0));
  const EditImage v = apply_crop_geometry(img, geometry({{"flipVertical", true}}));
  EXPECT_EQ(at(v, 0, 0), at(img, 0, 2));
  const EditImage both = apply_crop_geometry(img, geometry({{"flipHorizontal", true}, {"flipVertical", true}}));
  EXPECT_EQ(both.pixels, apply_crop_geometry(img, geometry({{"orientationSteps", 2}})).pixels);
  EXPECT_EQ(apply_crop_geometry(img, geometry({{"flipHorizontal", 1}})).pixels, img.pixels);
}

TEST(CropGeometry, FreeRotationActsFromAHundredthOfADegree) {
  const EditImage img = pattern(40, 30, 3);
  // Rotations under 0.01 degree leave the pixels untouched and do not count. From 0.01 on, the
  // image is resampled into RGBA of the same size.
  const json tiny = geometry({{"rotation", 0.005}});
  EXPECT_EQ(apply_crop_geometry(img, tiny).pixels, img.pixels);
  EXPECT_FALSE(has_crop_or_rotation(tiny));

  const json small = geometry({{"rotation", 0.01}});
  EXPECT_TRUE(has_crop_or_rotation(small));
  const EditImage resampled = apply_crop_geometry(img, small);
  EXPECT_EQ(resampled.channels, 4u);
  EXPECT_EQ(resampled.width, 40u);
  EXPECT_EQ(resampled.height, 30u);

  // A quarter turn through "rotation" keeps the frame (corners repeat the
  // edge), unlike "orientationSteps".
  const EditImage ninety = apply_crop_geometry(img, geometry({{"rotation", 90}}));
  // Free rotation keeps the 40 × 30 frame, and every alpha byte, at offset 3 of each pixel, is
  // 255.
  EXPECT_EQ(ninety.width, 40u);
  EXPECT_EQ(ninety.height, 30u);
  for (std::size_t i = 3; i < ninety.pixels.size(); i += 4) ASSERT_EQ(ninety.pixels[i], 255);
  // Output (x, y) samples source (y + 5, 34 - x) on this 40 x 30 frame.
  EXPECT_EQ(ninety.pixels[(15 * 40 + 20) * 4], at(img, 20, 14));
  EXPECT_EQ(ninety.pixels[(10 * 40 + 30) * 4], at(img, 15, 4));
}

TEST(CropGeometry, ABandOfRowsEqualsThoseRowsOfTheWholeRotation) {
  const EditImage source = pattern(300, 400, 4);
  RotateBandJob whole;
  whole.source = source.pixels.data();
  whole.row_bytes = 300 * 4;
  whole.width = 300;
  whole.height = 400;
  whole.cx = 150;
  whole.cy = 200;
  // The constant converts 7 degrees to radians, and the centre is the middle of the 300 × 400
  // frame.
  whole.cos = static_cast<float>(std::cos(7 * 0.017453292519943295));
  whole.sin = static_cast<float>(std::sin(7 * 0.017453292519943295));
  // The whole frame is 400 rows of 1200 bytes, and first_row keeps its default for this job.
  std::vector<std::uint8_t> all(whole.row_bytes * 400);
  whole.band = all.data();
  whole.band_bytes = all.size();
  rotate_band(whole);

  // A copy with a 100-row band starting at row 100 must equal the whole output from byte 100 ·
  // 1200 on, which is what lets rows be split across bands.
  RotateBandJob part = whole;
  std::vector<std::uint8_t> rows(whole.row_bytes * 100);
  part.band = rows.data();
  part.band_bytes = rows.size();
  part.first_row = 100;
  rotate_band(part);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), all.begin() + 100 * whole.row_bytes));

  // The threaded rotation gives the same rows.
  const EditImage rotated = apply_crop_geometry(source, geometry({{"rotation", 7}}));
  // Equality with the single-band output shows apply_crop_geometry uses the same centre and RGBA
  // layout however it splits the rows.
  EXPECT_EQ(rotated.pixels, all);
}

TEST(CropGeometry, CropsInPercentFractionsAndPixels) {
  const EditImage frame = pattern(4000, 3000);
  struct Case {
    const char* name;
    json settings;
    std::uint32_t x, y, width, height;
    bool counts_as_crop;
  };
  // 25 % of 4000 × 3000 gives x 1000, y 750 and a size of 2000 × 1500. Under "px", values up to 1
  // act as fractions, so 0.1 · 4000 = 400. A start beyond the frame clamps to the last column with
  // width 1. A full-frame fraction is no crop, but full-frame pixels still count as one. 0.4 % in
  // from each edge (16, 12, 3984, 2988) is no crop, while starting at 0.6 % clamps the width to
  // 4000 − 24 = 3976 and counts.
  const Case cases[] = {
      {"percent", crop(25, 25, 50, 50, "%"), 1000, 750, 2000, 1500, true},
      {"fractions", crop(0.1, 0.2, 0.5, 0.5, "px"), 400, 600, 2000, 1500, true},
      {"pixels", crop(10, 20, 100, 50, "px"), 10, 20, 100, 50, true},
      {"pixels without a unit", geometry({{"crop", {{"x", 10}, {"y", 20}, {"width", 100}, {"height", 50}}}}), 10,
       20, 100, 50, true},
      {"x beyond the frame", crop(5000, 0, 100, 50, "px"), 3999, 0, 1, 50, true},
      {"width 0 is no crop", crop(10, 20, 0, 50, "px"), 0, 0, 4000, 3000, false},
      {"whole-frame fractions", crop(0, 0, 1, 1, "px"), 0, 0, 4000, 3000, false},
      {"whole-frame pixels", crop(0, 0, 4000, 3000, "px"), 0, 0, 4000, 3000, true},
      {"99.6 percent", crop(0.4, 0.4, 99.6, 99.6, "%"), 16, 12, 3984, 2988, false},
      {"99.6 percent from 0.6", crop(0.6, 0.4, 99.6, 99.6, "%"), 24, 12, 3976, 2988, true},
      {"non-numeric height", geometry({{"crop", {{"x", 0}, {"y", 0}, {"width", 50}, {"height", "50"}, {"unit", "%"}}}}),
       0, 0, 4000, 3000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_crop_or_rotation(c.settings), c.counts_as_crop);
    const EditImage out = apply_crop_geometry(frame, c.settings);
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    // Checking the first and last pixels of the crop against the source pins both the offset and
    // the size.
    EXPECT_EQ(at(out, 0, 0), at(frame, c.x, c.y));
    EXPECT_EQ(at(out, c.width - 1, c.height - 1), at(frame, c.x + c.width - 1, c.y + c.height - 1));
  }
  EXPECT_FALSE(has_crop_or_rotation(default_adjustments()));
  // The default crop is null and a string crop is ignored, so neither counts.
  EXPECT_FALSE(has_crop_or_rotation(geometry({{"crop", "all"}})));
}

TEST(PreviewWriters, LiveFrameIsBareRgbaOfWidthTimesHeightTimesFour) {
  testing::TempDir dir;
  const fs::path live = dir / "manual_edit" / "manual_edit_x_live.rgba";
  const EditImage draft = to_edit_image(testing::gradient_image(960, 640));
  ASSERT_TRUE(write_raw_rgba(draft, live));
  const std::string bytes = testing::read_file(live);
  // 960 · 640 · 4 = 2,457,600 bytes: there is no header, only RGBA rows, and the three-channel
  // draft gains an opaque alpha.
  ASSERT_EQ(bytes.size(), 2'457'600u);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[3]), 255);
  // Pixel (1, 1) is index 961 of the 960-wide image, at offset 4 · 961 in the file and 3 · 961 in
  // the RGB draft.
  EXPECT_EQ(bytes.substr(4 * 961, 3),
            std::string(reinterpret_cast<const char*>(&draft.pixels[3 * 961]), 3));  // pixel (1, 1)
}

TEST(PreviewWriters, CropViewIsWrittenForACropAndRemovedWithout) {
  testing::TempDir dir;
  const fs::path previews = dir / "previews";
  const fs::path photo = dir / "a.jpg";
  const fs::path view = thumbnails::preview_view_path(previews, 7, photo);
  const EditImage framed = to_edit_image(testing::gradient_image(64, 48));

  // A 2-degree rotation writes a JPEG, recognised by its FF D8 start, at the view path for id 7,
  // and returns that path.
  EXPECT_EQ(write_crop_view(previews, 7, photo, framed, geometry({{"rotation", 2}})), view);
  const std::string jpeg = testing::read_file(view);
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

  // Below 0.01 degree nothing is written, nullopt is returned and the earlier view is deleted; the
  // defaults do the same.
  EXPECT_EQ(write_crop_view(previews, 7, photo, framed, geometry({{"rotation", 0.005}})), std::nullopt);
  EXPECT_FALSE(fs::exists(view));
  EXPECT_EQ(write_crop_view(previews, 7, photo, framed, default_adjustments()), std::nullopt);
}

}  // namespace
}  // namespace lumvane::manual_edit

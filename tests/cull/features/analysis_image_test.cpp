/*
 * Checks how decode_photo_rgb and load_analysis_image choose and decode the image a photo is
 * analysed from. The choices covered are a preview or the original, the high quality sibling of a
 * fast thumbnail, a raw file decoded in grey or read through a preview cache, and a larger
 * original on the high resolution road. Each test writes generated JPEG, PNG or DNG files into a
 * temporary directory. It then compares the reported source name and the output size, or on
 * failure the start of the error text.
 */
#include "cull/features/analysis_image.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::cull {
namespace {

using lumvane::testing::make_jpeg;
using lumvane::testing::make_png;
using lumvane::testing::solid_image;
using lumvane::testing::write_file;

class AnalysisImageTest : public ::testing::Test {
 protected:
  std::filesystem::path jpeg(const std::string& name, std::uint32_t w, std::uint32_t h) {
    auto p = dir_ / name;
    write_file(p, make_jpeg(w, h));
    return p;
  }
  lumvane::testing::TempDir dir_;
};

TEST_F(AnalysisImageTest, AFastThumbnailIsNeverDecodedButItsHighQualitySiblingIs) {
  const auto original = jpeg("orig.jpg", 640, 480);
  // The fast file is larger than the sibling, so the size tells which was used.
  const auto fast = jpeg("IMG_1_FAST.JPG", 1000, 750);
  // With no sibling beside the fast file, the original is decoded, as its width of 640 shows.
  auto without_sibling = decode_photo_rgb(fast, original, 1024, std::nullopt);
  ASSERT_TRUE(without_sibling) << without_sibling.message();
  EXPECT_EQ(without_sibling->source, "original_color");
  EXPECT_EQ(without_sibling->image.width, 640u);

  // A file named like the fast one but without "_FAST" is expected to be taken as the preview,
  // read at its width of 400 rather than the fast file's 1000.
  jpeg("IMG_1.jpg", 400, 300);
  auto with_sibling = decode_photo_rgb(fast, original, 1024, std::nullopt);
  ASSERT_TRUE(with_sibling) << with_sibling.message();
  EXPECT_EQ(with_sibling->source, "generated_preview");
  EXPECT_EQ(with_sibling->image.width, 400u);
}

TEST_F(AnalysisImageTest, APreviewBelowTheMinimumEdgeCountsAsMissing) {
  const auto original = jpeg("orig.jpg", 640, 480);
  const auto preview = jpeg("small.jpg", 200, 150);
  struct Case {
    std::uint32_t max_edge;
    std::string source;
  } cases[] = {{1024, "original_color"}, {300, "generated_preview"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_edge);
    auto got = decode_photo_rgb(preview, original, c.max_edge, std::nullopt);
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(got->source, c.source);
  }
}

TEST_F(AnalysisImageTest, AJpegWithOrientationSixComesOutUpright) {
  const auto p = dir_ / "rotated.jpg";
  write_file(p, lumvane::testing::with_exif_orientation(make_jpeg(320, 200), 6));
  auto got = decode_photo_rgb(std::nullopt, p, 1024, std::nullopt);
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(got->source, "original_color");
  // Orientation 6 turns the 320 x 200 frame a quarter turn, so width and height swap.
  EXPECT_EQ(got->image.width, 200u);
  EXPECT_EQ(got->image.height, 320u);
}

TEST_F(AnalysisImageTest, APngIsFittedWithinTheMaxEdgeAndASmallOneKeepsItsSize) {
  struct Case {
    std::uint32_t w, h, want_w, want_h;
  } cases[] = {{4000, 3000, 1024, 768}, {800, 600, 800, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const auto p = dir_ / ("photo" + std::to_string(c.w) + ".png");
    write_file(p, make_png(solid_image(c.w, c.h, 10, 20, 30)));
    auto got = decode_photo_rgb(std::nullopt, p, 1024, std::nullopt);
    ASSERT_TRUE(got) << got.message();
    EXPECT_EQ(got->source, "original_color");
    EXPECT_EQ(got->image.width, c.want_w);
    EXPECT_EQ(got->image.height, c.want_h);
    // Three bytes per pixel, packed with no padding between rows.
    EXPECT_EQ(got->image.pixels.size(), std::size_t{c.want_w} * c.want_h * 3);
  }
}

TEST_F(AnalysisImageTest, ARawFileWithoutPreviewsOrCacheIsDecodedInGrey) {
  const auto p = dir_ / "shot.dng";
  lumvane::testing::write_dng(p, {});
  auto got = decode_photo_rgb(std::nullopt, p, 1024, std::nullopt);
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(got->source, "original_gray");
  ASSERT_FALSE(got->image.pixels.empty());
  // Grey means each pixel's three channel bytes are equal.
  for (std::size_t i = 0; i < got->image.pixels.size(); i += 3) {
    ASSERT_EQ(got->image.pixels[i], got->image.pixels[i + 1]);
    ASSERT_EQ(got->image.pixels[i], got->image.pixels[i + 2]);
  }
}

TEST_F(AnalysisImageTest, AnUnreadableFileGivesTheDecoderErrorText) {
  struct Case {
    std::string name;
    std::string bytes;  // empty: no file at all
    std::string prefix;
  } cases[] = {{"missing.jpg", "", "io: "}, {"junk.jpg", "not a jpeg at all", "failed: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The missing case writes nothing, so its error comes from opening the file rather than from
    // decoding it.
    if (!c.bytes.empty()) write_file(dir_ / c.name, c.bytes);
    auto got = load_analysis_image(std::nullopt, dir_ / c.name, 2048, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.message().starts_with(c.prefix)) << got.message();
  }
}

TEST_F(AnalysisImageTest, AnAbsurdFrameSizeIsRefusedBeforeAnyAllocationWithTheSizeInTheError) {
  // 65000 x 65000 x 3 bytes overflows 32 bits and is far past any sensor.
  const auto p = dir_ / "huge.jpg";
  write_file(p, lumvane::testing::with_jpeg_frame_size(make_jpeg(64, 48), 65000, 65000));
  auto got = load_analysis_image(std::nullopt, p, 2048, std::nullopt);
  ASSERT_FALSE(got);
  // 65000 x 65000 is 4,225,000,000 pixels, well past the limit of 500,000,000 named in the text.
  EXPECT_EQ(got.message(), "failed: image too large: 65000x65000 pixels (limit 500000000)");
}

TEST_F(AnalysisImageTest, TheHighResolutionRoadPrefersALargerOriginalOverASmallPreview) {
  const auto preview = jpeg("preview.jpg", 1024, 768);
  const auto big = jpeg("big.jpg", 4000, 3000);
  // The 4000 x 3000 original wins over the 1024 x 768 preview and is fitted to 2048: a factor of
  // 0.512 gives 2048 x 1536.
  auto got = load_analysis_image(preview, big, 2048, std::nullopt);
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(got->source, "original_color_hires");
  EXPECT_EQ(got->image.width, 2048u);
  EXPECT_EQ(got->image.height, 1536u);

  const auto small = jpeg("small.jpg", 1024, 768);
  // An original no larger than the preview leaves the preview in use.
  auto kept = load_analysis_image(preview, small, 2048, std::nullopt);
  ASSERT_TRUE(kept) << kept.message();
  EXPECT_EQ(kept->source, "generated_preview");
}

TEST_F(AnalysisImageTest, WithACacheTheFitPreviewOfARawFileIsUsed) {
  const auto p = dir_ / "shot.dng";
  lumvane::testing::DngOptions options;
  options.width = 640;
  options.height = 480;
  lumvane::testing::write_dng(p, options);
  // Without a cache this DNG would be decoded in grey, as in the test above; with one, the
  // "fit_standard" preview is expected.
  auto got = load_analysis_image(std::nullopt, p, 2048, PreviewCacheRef{dir_ / "previews", 3});
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(got->source, "fit_standard");
}

}  // namespace
}  // namespace lumvane::cull

/*
 * Checks the grey-image quality measures and the file analysis built on them. measure_gray_quality
 * yields sharpness, black and white pixel shares, mean exposure and four verdict flags.
 * analyze_photo_quality decodes a photo or a preferred preview and reports a size with the same
 * measures. The helpers build images with an exact share of one luma or exact Laplacian terms, so
 * each threshold is both hit and just missed.
 */
#include "library/photo_quality.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::library {
namespace {

using Gray = thumbnails::GrayImage;

Gray uniform(std::uint32_t w, std::uint32_t h, std::uint8_t v) { return {w, h, std::vector<std::uint8_t>(w * h, v)}; }

// `count` of the pixels at `v`, the rest at 128.
Gray with_share(std::uint32_t count, std::uint8_t v) {
  // 100 × 10 is 1000 pixels, so count/1000 is the share: 850 gives 85 % and 849 gives 84.9 %.
  Gray g = uniform(100, 10, 128);
  for (std::uint32_t i = 0; i < count; ++i) g.pixels[i] = v;
  return g;
}

TEST(PhotoQuality, MeasuresAndVerdictsFollowTheThresholds) {
  struct Case {
    const char* name;
    Gray image;
    double black_share, white_share, exposure;
    bool blurry, black, white, extreme;
  };
  // Luma 5 still counts as black and 6 does not; 250 counts as white and 249 does not. An 85 %
  // share sets the flag where 84.9 % does not. For 85 % white the exposure is 235950/255000 ≈
  // 0.925, so both white rows are extreme even when the white flag is off.
  const Case cases[] = {
      {"uniform grey", uniform(40, 30, 128), 0, 0, 128.0 / 255, true, false, false, false},
      {"all black", uniform(40, 30, 0), 1, 0, 0, true, true, false, true},
      {"all luma 5", uniform(40, 30, 5), 1, 0, 5.0 / 255, true, true, false, true},
      {"all luma 6", uniform(40, 30, 6), 0, 0, 6.0 / 255, true, false, false, true},
      {"all luma 250", uniform(40, 30, 250), 0, 1, 250.0 / 255, true, false, true, true},
      {"all luma 249", uniform(40, 30, 249), 0, 0, 249.0 / 255, true, false, false, true},
      {"85 % white", with_share(850, 255), 0, 0.85, (850 * 255.0 + 150 * 128) / (1000 * 255), false, false, true, true},
      {"84.9 % white", with_share(849, 255), 0, 0.849, (849 * 255.0 + 151 * 128) / (1000 * 255), false, false, false,
       true},
      {"85 % black", with_share(850, 0), 0.85, 0, 150 * 128.0 / (1000 * 255), false, true, false, true},
      {"empty", Gray{0, 0, {}}, 0, 0, 0.5, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QualityReport r = measure_gray_quality(c.image);
    ASSERT_TRUE(r.sharpness && r.black_share && r.white_share && r.exposure);
    EXPECT_DOUBLE_EQ(*r.black_share, c.black_share);
    EXPECT_DOUBLE_EQ(*r.white_share, c.white_share);
    EXPECT_DOUBLE_EQ(*r.exposure, c.exposure);
    EXPECT_EQ(r.blurry, c.blurry);
    EXPECT_EQ(r.black, c.black);
    EXPECT_EQ(r.white, c.white);
    EXPECT_EQ(r.extreme_exposure, c.extreme);
  }
}

TEST(PhotoQuality, ExposureAtTheBandEdgesIsNotExtreme) {
  // The means 63.75 and 191.25 are exactly 0.25 and 0.75 of 255, one on each edge of the band, and
  // neither may count as extreme.
  for (const Gray& g : {Gray{4, 1, {63, 64, 64, 64}}, Gray{4, 1, {191, 191, 191, 192}}}) {
    const QualityReport r = measure_gray_quality(g);
    SCOPED_TRACE(*r.exposure);
    EXPECT_TRUE(*r.exposure == 0.25 || *r.exposure == 0.75);
    EXPECT_FALSE(r.extreme_exposure);
  }
}

// A 3 × 6 image of 100 whose left border carries the four Laplacian terms of
// the interior column.
Gray with_laplacian_terms(int a, int b, int c, int d) {
  // Only column 1, rows 1 to 4, is interior. Its up, down and right neighbours stay 100, so the
  // Laplacian there equals the left offset a, b, c or d.
  Gray g = uniform(3, 6, 100);
  g.pixels[1 * 3] = static_cast<std::uint8_t>(100 + a);
  g.pixels[2 * 3] = static_cast<std::uint8_t>(100 + b);
  g.pixels[3 * 3] = static_cast<std::uint8_t>(100 + c);
  g.pixels[4 * 3] = static_cast<std::uint8_t>(100 + d);
  return g;
}

// The four terms sum to zero, so the expected sharpness is their mean square. 80 is the first
// value that is not blurry, and (144 + 144 + 9 + 9)/4 = 76.5 falls below it.
TEST(PhotoQuality, SharpnessOfExactlyEightyIsNotBlurry) {
  const Gray at = with_laplacian_terms(12, -12, 4, -4);  // (144 + 144 + 16 + 16) / 4
  EXPECT_DOUBLE_EQ(*measure_gray_quality(at).sharpness, 80.0);
  EXPECT_FALSE(measure_gray_quality(at).blurry);
  const Gray below = with_laplacian_terms(12, -12, 3, -3);
  EXPECT_DOUBLE_EQ(*measure_gray_quality(below).sharpness, 76.5);
  EXPECT_TRUE(measure_gray_quality(below).blurry);
}

TEST(PhotoQuality, AnalysisReportsTheSourceSizeOrTheKnownOneBehindAPreview) {
  testing::TempDir dir;
  const auto photo = dir / "photo.jpg";
  const auto preview = dir / "preview.jpg";
  testing::write_file(photo, testing::make_jpeg(testing::solid_image(640, 480, 128, 128, 128)));
  testing::write_file(preview, testing::make_jpeg(testing::solid_image(160, 120, 128, 128, 128)));

  struct Case {
    const char* name;
    std::optional<std::filesystem::path> preferred;
    std::optional<std::uint32_t> known_width, known_height;
    std::uint32_t want_width, want_height;
  };
  // The photo decodes to 640 × 480, and that wins over the known size. Behind the preview, the
  // known 6000 × 4000 is reported only when both dimensions are given; otherwise the preview's own
  // 160 × 120 is reported.
  const Case cases[] = {
      {"the photo itself", std::nullopt, 6000, 4000, 640, 480},
      {"a preview with the known size", preview, 6000, 4000, 6000, 4000},
      {"a preview without a known width", preview, std::nullopt, 4000, 160, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QualityReport r =
        analyze_photo_quality(photo, Decodability::Decodable, c.known_width, c.known_height, c.preferred, nullptr);
    EXPECT_FALSE(r.decode_failed);
    EXPECT_EQ(r.width, c.want_width);
    EXPECT_EQ(r.height, c.want_height);
    ASSERT_TRUE(r.sharpness && r.exposure && r.black_share && r.white_share);
    EXPECT_DOUBLE_EQ(*r.sharpness, 0.0);
    // JPEG rounding may move the mean grey by one level, hence the 1/255 tolerance.
    EXPECT_NEAR(*r.exposure, 128.0 / 255, 1.0 / 255);
    EXPECT_TRUE(r.blurry);
  }
}

TEST(PhotoQuality, UndecodableFilesKeepTheKnownSizeAndNoMeasures) {
  testing::TempDir dir;
  const auto damaged = dir / "damaged.jpg";
  testing::write_file(damaged, "not a jpeg at all");
  struct Case {
    const char* name;
    Decodability decodable;
    bool decode_failed;
  };
  // NotDecodable skips decoding, so nothing is marked failed, while text marked Decodable sets
  // decode_failed. Either way the known size stays and nothing is measured or timed.
  for (const Case& c : {Case{"marked not decodable", Decodability::NotDecodable, false},
                        Case{"fails to decode", Decodability::Decodable, true}}) {
    SCOPED_TRACE(c.name);
    const QualityReport r = analyze_photo_quality(damaged, c.decodable, 6000, 4000, std::nullopt, nullptr);
    EXPECT_EQ(r.decode_failed, c.decode_failed);
    EXPECT_EQ(r.width, 6000u);
    EXPECT_EQ(r.height, 4000u);
    EXPECT_FALSE(r.sharpness || r.black_share || r.white_share || r.exposure);
    EXPECT_FALSE(r.blurry || r.black || r.white || r.extreme_exposure);
    EXPECT_EQ(r.decode_ms, 0u);
    EXPECT_EQ(r.analysis_ms, 0u);
  }
}

}  // namespace
}  // namespace lumvane::library

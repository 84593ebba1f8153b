/*
 * Tests JPEG scaling and the grey helpers. choose_jpeg_scale picks the smallest decoder scale
 * whose longer side still reaches the wanted edge. decode_jpeg_scaled decodes at that scale and
 * then fits the result to the edge, never enlarging. decode_jpeg_gray_scaled does the same for
 * luma and also reports the header's size. gray_from_buffer turns raw grey or RGB buffers into
 * grey, and fit_gray_within fits a grey image to an edge. Bad input comes back as error text, and
 * only header bytes are needed for dimensions.
 */
#include "thumbnails/jpeg_decode.h"

#include <gtest/gtest.h>

#include "support/image_fixtures.h"

namespace lumvane::thumbnails {
namespace {

TEST(JpegDecode, ChoosesTheSmallestScaleThatCoversTheWantedEdge) {
  struct Case {
    std::uint32_t w, h, edge;
    ScaleFactor want;
  };
  // At 6000 x 4000, 1/8 gives 750, which covers 480 but not 751, so 751 needs 1/4 (1500). For
  // 2048, 1/4 falls short and 3/8 gives 2250. Portrait gives the same scale because only the
  // longer side counts. When even full size falls short, as with 16384, or 500 x 300 at 480 where
  // 7/8 gives 437.5, the scale is 1/1. Edge 0 takes the smallest scale.
  const Case cases[] = {
      {6000, 4000, 480, {1, 8}},  {6000, 4000, 751, {1, 4}},   {100, 50, 480, {1, 1}},
      {4000, 6000, 2048, {3, 8}}, {6000, 4000, 2048, {3, 8}}, {6000, 4000, 16384, {1, 1}},
      {6000, 4000, 0, {1, 8}},    {1, 1, 0, {1, 8}},          {500, 300, 480, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.edge));
    EXPECT_EQ(choose_jpeg_scale(c.w, c.h, c.edge), c.want);
  }
}

TEST(JpegDecode, ReadsDimensionsFromTheHeaderOnly) {
  EXPECT_EQ(read_image_dimensions(testing::make_jpeg(37, 21)), (std::pair<std::uint32_t, std::uint32_t>{37, 21}));
  // Only the header is needed: the entropy-coded data may be missing.
  EXPECT_EQ(read_image_dimensions(testing::make_jpeg(37, 21).substr(0, 700)),
            (std::pair<std::uint32_t, std::uint32_t>{37, 21}));
  // Non-JPEG and empty input give no dimensions rather than an error.
  EXPECT_EQ(read_image_dimensions("not a jpeg at all"), std::nullopt);
  EXPECT_EQ(read_image_dimensions(""), std::nullopt);
}

TEST(JpegDecode, DecodesScaledThenFitsTheWantedEdge) {
  struct Case {
    std::uint32_t w, h, edge, want_w, want_h;
  };
  const Case cases[] = {
      {500, 300, 480, 480, 288},  // decoded at 1/1, then shrunk
      {72, 9, 480, 72, 9},        // smaller than the edge: never enlarged
      {800, 600, 100, 100, 75},   // 1/8 gives exactly 100 x 75
      {801, 600, 100, 100, 74},   // 1/8 gives 101 x 75, fitted
      {9, 3, 0, 2, 1},            // edge 0: scale 1/8 (sides round up), no fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.edge));
    auto rgb = decode_jpeg_scaled(testing::make_jpeg(c.w, c.h), c.edge);
    ASSERT_TRUE(rgb) << rgb.message();
    EXPECT_EQ(rgb->width, c.want_w);
    EXPECT_EQ(rgb->height, c.want_h);
    // The pixel buffer is exactly width * height * 3 bytes, with no row padding.
    EXPECT_EQ(rgb->pixels.size(), std::size_t{c.want_w} * c.want_h * 3);
  }
}

TEST(JpegDecode, ColourDecodeKeepsThePixelsAsStored) {
  // Decoded at full size, the solid colour must come back within 3 per channel, so the channels
  // are neither swapped nor colour-converted.
  auto rgb = decode_jpeg_scaled(testing::make_jpeg(testing::solid_image(16, 16, 200, 40, 90)), 16);
  ASSERT_TRUE(rgb) << rgb.message();
  EXPECT_NEAR(rgb->pixels[0], 200, 3);
  EXPECT_NEAR(rgb->pixels[1], 40, 3);
  EXPECT_NEAR(rgb->pixels[2], 90, 3);
}

TEST(JpegDecode, GreyJpegGivesEqualChannelsAndItsOwnLuma) {
  const std::string jpeg = testing::make_gray_jpeg(32, 32);
  auto rgb = decode_jpeg_scaled(jpeg, 32);
  ASSERT_TRUE(rgb) << rgb.message();
  for (std::size_t i = 0; i < rgb->pixels.size(); i += 3) {
    ASSERT_EQ(rgb->pixels[i], rgb->pixels[i + 1]);
    ASSERT_EQ(rgb->pixels[i], rgb->pixels[i + 2]);
  }
  auto gray = decode_jpeg_gray_scaled(jpeg, 32);
  ASSERT_TRUE(gray) << gray.message();
  EXPECT_EQ(gray->image.pixels.size(), 32u * 32u);
  // For a grey source, the grey decode's luma equals the colour decode's red channel, pixel for
  // pixel at least at pixel 0.
  EXPECT_EQ(gray->image.pixels[0], rgb->pixels[0]);
}

TEST(JpegDecode, GreyDecodeReportsTheHeaderSizeAndFitsWithin) {
  auto gray = decode_jpeg_gray_scaled(testing::make_jpeg(1000, 500), 320);
  ASSERT_TRUE(gray) << gray.message();
  // The source size comes from the header, while the image is the fitted 1000 x 500 to 320 x 160;
  // a 40-pixel-wide source stays 40 wide.
  EXPECT_EQ(gray->source_width, 1000u);
  EXPECT_EQ(gray->source_height, 500u);
  EXPECT_EQ(gray->image.width, 320u);
  EXPECT_EQ(gray->image.height, 160u);
  auto small = decode_jpeg_gray_scaled(testing::make_jpeg(40, 20), 320);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->image.width, 40u);
}

TEST(JpegDecode, BytesThatAreNotAJpegFailWithTheDecodersMessage) {
  auto rgb = decode_jpeg_scaled("plain text, not an image", 480);
  ASSERT_FALSE(rgb);
  EXPECT_FALSE(rgb.message().empty());
  auto gray = decode_jpeg_gray_scaled("plain text, not an image", 480);
  ASSERT_FALSE(gray);
  // The grey path reports the same decoder text as the colour path, not a message of its own.
  EXPECT_EQ(gray.message(), rgb.message());
}

TEST(JpegDecode, GrayFromBufferUsesIntegerLumaWeights) {
  struct Case {
    std::uint8_t r, g, b, want;
  };
  // Pure red, green and blue give 76, 149 and 28, while white still maps to 255 and black to 0.
  for (const Case& c : {Case{255, 255, 255, 255}, Case{255, 0, 0, 76}, Case{0, 255, 0, 149},
                        Case{0, 0, 255, 28}, Case{0, 0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    const char px[3] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    auto gray = gray_from_buffer(std::string_view(px, 3), PixelLayout::kRgb, 1, 1);
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->pixels[0], c.want);
  }
}

TEST(JpegDecode, GrayFromBufferRejectsShortBuffersAndOtherLayouts) {
  // A 2 x 2 grey buffer needs 4 bytes and an RGB one needs 12, so 3 and 6 bytes are too short;
  // RGBA is refused by name.
  EXPECT_EQ(gray_from_buffer("abc", PixelLayout::kGray, 2, 2).message(), "grayscale buffer too small");
  EXPECT_EQ(gray_from_buffer("abcdef", PixelLayout::kRgb, 2, 2).message(), "rgb buffer too small");
  EXPECT_EQ(gray_from_buffer("abcd", PixelLayout::kRgba, 1, 1).message(), "unexpected pixel format: RGBA");
  // A longer buffer is accepted, and only the first width * height bytes are copied.
  auto copied = gray_from_buffer("abcde", PixelLayout::kGray, 2, 2);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->pixels, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST(JpegDecode, FitGrayWithinKeepsAspectAndNeverEnlarges) {
  // 400 x 100 fitted to 100 gives 100 x 25. An edge of 400 leaves it unchanged, and edge 0 is held
  // at 1 x 1.
  GrayImage img{400, 100, std::vector<std::uint8_t>(400 * 100, 128)};
  GrayImage fitted = fit_gray_within(img, 100);
  EXPECT_EQ(fitted.width, 100u);
  EXPECT_EQ(fitted.height, 25u);
  EXPECT_EQ(fitted.pixels[0], 128);
  EXPECT_EQ(fit_gray_within(img, 400).width, 400u);
  GrayImage zero = fit_gray_within(img, 0);
  EXPECT_EQ(zero.width, 1u);
  EXPECT_EQ(zero.height, 1u);
}

}  // namespace
}  // namespace lumvane::thumbnails

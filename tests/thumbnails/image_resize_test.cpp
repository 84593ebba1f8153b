/*
 * Tests the sizing and resampling helpers. fit_size scales the longer side to the edge and rounds
 * the other side, but never below one pixel. resize_area averages the source pixels each target
 * covers. resize_triangle, and resize_triangle_window for a sub-rectangle of the target, weigh
 * neighbours with a triangle widened when shrinking.
 */
#include "thumbnails/image_resize.h"

#include <gtest/gtest.h>

namespace lumvane::thumbnails {
namespace {

TEST(ImageResize, FitSizeRoundsHalfAwayAndKeepsOnePixel) {
  struct Case {
    std::uint32_t w, h, edge, want_w, want_h;
  };
  // Worked sides: 300 * 480 / 500 = 288; 3 * 4 / 5 = 2.4 gives 2; 1 * 2 / 3 = 0.67 gives 1; 3 *
  // 100 / 4000 = 0.075 is held at 1.
  for (const Case& c : {Case{500, 300, 480, 480, 288}, Case{100, 50, 320, 320, 160}, Case{3, 1, 2, 2, 1},
                        Case{1000, 1, 10, 10, 1}, Case{4000, 3, 100, 100, 1}, Case{5, 3, 4, 4, 2}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.edge));
    EXPECT_EQ(fit_size(c.w, c.h, c.edge), (std::pair{c.want_w, c.want_h}));
  }
}

TEST(ImageResize, AreaAverageIsTheMeanOfTheCoveredPixels) {
  GrayImage src{4, 1, {0, 100, 200, 50}};
  // Halving gives (0 + 100) / 2 = 50 and (200 + 50) / 2 = 125; the whole row gives 350 / 4 = 87.5,
  // which rounds up to 88.
  EXPECT_EQ(resize_area(src, 2, 1).pixels, (std::vector<std::uint8_t>{50, 125}));
  EXPECT_EQ(resize_area(src, 1, 1).pixels, (std::vector<std::uint8_t>{88}));
  // A third of the way: each target pixel covers one and a third sources.
  GrayImage three{3, 1, {30, 60, 90}};
  EXPECT_EQ(resize_area(three, 3, 1).pixels, three.pixels);
  RgbImage rgb{2, 2, {10, 20, 30, 10, 20, 30, 50, 60, 70, 50, 60, 70}};
  // Two pixels of 10, 20, 30 and two of 50, 60, 70 average to 30, 40, 50 per channel.
  EXPECT_EQ(resize_area(rgb, 1, 1).pixels, (std::vector<std::uint8_t>{30, 40, 50}));
}

// Any filter whose weights sum to one returns 77 everywhere, when enlarging to 80 x 50 as well as
// when shrinking.
TEST(ImageResize, FlatImagesStayFlatUnderBothFilters) {
  GrayImage flat{37, 23, std::vector<std::uint8_t>(37 * 23, 77)};
  for (auto [w, h] : {std::pair{10u, 6u}, std::pair{80u, 50u}, std::pair{1u, 1u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    for (std::uint8_t v : resize_area(flat, w, h).pixels) ASSERT_EQ(v, 77);
    for (std::uint8_t v : resize_triangle(flat, w, h).pixels) ASSERT_EQ(v, 77);
  }
}

TEST(ImageResize, TriangleShrinkWeighsTheWidenedTriangleAndSameSizeKeepsThePixels) {
  // One row 0, 100, 200, 255 halved: weights 3/7, 3/7, 1/7 and 1/7, 3/7, 3/7.
  const std::vector<std::uint8_t> row{0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255};
  const RgbView view{row.data(), 4, 1};
  // Worked: (0 * 3 + 100 * 3 + 200) / 7 = 71.4 gives 71, and (100 + 200 * 3 + 255 * 3) / 7 = 209.3
  // gives 209.
  EXPECT_EQ(resize_triangle_window(view, 2, 1, 0, 0, 2, 1), (std::vector<std::uint8_t>{71, 71, 71, 209, 209, 209}));
  EXPECT_EQ(resize_triangle_window(view, 4, 1, 0, 0, 4, 1), row);
  // A one-pixel window at target column 1 gives just the second pixel of the full result, so
  // windows tile the whole image exactly.
  EXPECT_EQ(resize_triangle_window(view, 2, 1, 1, 0, 1, 1), (std::vector<std::uint8_t>{209, 209, 209}));
  EXPECT_EQ(resize_triangle(RgbImage{4, 1, row}, 2, 1).pixels, (std::vector<std::uint8_t>{71, 71, 71, 209, 209, 209}));
  // Grey images go through the same weights as one RGB channel.
  EXPECT_EQ(resize_triangle(GrayImage{4, 1, {0, 100, 200, 255}}, 2, 1).pixels, (std::vector<std::uint8_t>{71, 209}));
}

}  // namespace
}  // namespace lumvane::thumbnails

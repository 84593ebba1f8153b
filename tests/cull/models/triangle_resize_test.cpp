/*
 * Checks resize_triangle_window on one 4-pixel row: halving, a same-size copy, and a window of
 * output column 1 only.
 */
#include "cull/models/triangle_resize.h"

#include <gtest/gtest.h>

namespace lumvane::models {
namespace {

TEST(TriangleResize, ShrinkWeighsTheWidenedTriangleAndSameSizeKeepsThePixels) {
  // One row 0, 100, 200, 255 halved: weights 3/7, 3/7, 1/7 and 1/7, 3/7, 3/7.
  const std::vector<std::uint8_t> row{0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255};
  const RgbView view{row.data(), 4, 1};
  // (0*3 + 100*3 + 200) / 7 = 71.4 stored as 71; (100 + 600 + 765) / 7 = 209.3 stored as 209.
  EXPECT_EQ(resize_triangle_window(view, 2, 1, 0, 0, 2, 1), (std::vector<std::uint8_t>{71, 71, 71, 209, 209, 209}));
  EXPECT_EQ(resize_triangle_window(view, 4, 1, 0, 0, 4, 1), row);
  EXPECT_EQ(resize_triangle_window(view, 2, 1, 1, 0, 1, 1), (std::vector<std::uint8_t>{209, 209, 209}));
}

}  // namespace
}  // namespace lumvane::models

/*
 * Checks laplacian_variance on tiny grey images whose statistics can be worked by hand. The cases
 * cover images too small to have an interior and the per-pixel terms that make up the mean and
 * variance.
 */
#include "thumbnails/laplacian_variance.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumvane::thumbnails {
namespace {

GrayImage uniform(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return {w, h, std::vector<std::uint8_t>(w * h, v)};
}

using Gray = GrayImage;

TEST(LaplacianVariance, NeedsThreeByThreeAndUsesInteriorPixelsOnly) {
  EXPECT_DOUBLE_EQ(laplacian_variance(uniform(2, 100, 200)).variance, 0.0);
  EXPECT_DOUBLE_EQ(laplacian_variance(uniform(100, 2, 200)).variance, 0.0);

  // Only the centre pixel is interior. Its four neighbours sum to 0, and subtracting 4 × 9 gives
  // the single term -36, so the variance is 0.
  Gray centre{3, 3, {0, 0, 0, 0, 9, 0, 0, 0, 0}};
  const LaplacianStats one = laplacian_variance(centre);
  EXPECT_DOUBLE_EQ(one.variance, 0.0);
  EXPECT_DOUBLE_EQ(one.mean, -36.0);

  // Border pixels feed the neighbours' sums but are no terms of their own.
  Gray g{4, 3, {0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  const LaplacianStats two = laplacian_variance(g);
  EXPECT_DOUBLE_EQ(two.mean, 5.0);       // terms 10 and 0
  EXPECT_DOUBLE_EQ(two.variance, 25.0);  // (100 + 0) / 2 - 25
}

}  // namespace
}  // namespace lumvane::thumbnails

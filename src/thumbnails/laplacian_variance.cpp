/*
 * Computes the mean and population variance of the 4-neighbour Laplacian over each interior pixel,
 * in one pass keeping a running sum and sum of squares.
 */
#include "thumbnails/laplacian_variance.h"

namespace lumvane::thumbnails {

LaplacianStats laplacian_variance(const GrayImage& image) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  if (w < 3 || h < 3) return {};
  const std::uint8_t* p = image.pixels.data();
  double sum = 0;
  double sum_sq = 0;
  for (std::size_t y = 1; y + 1 < h; ++y) {
    const std::uint8_t* row = p + y * w;
    const std::uint8_t* up = row - w;
    const std::uint8_t* down = row + w;
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const double l = static_cast<double>(up[x]) + row[x - 1] + row[x + 1] + down[x] - 4.0 * row[x];
      sum += l;
      sum_sq += l * l;
    }
  }
  // The interior count: a 5 × 4 image gives 3 × 2 = 6 samples, and the variance is the mean square
  // minus the squared mean.
  const double k = static_cast<double>((w - 2) * (h - 2));
  const double mean = sum / k;
  return {sum_sq / k - mean * mean, mean};
}

}  // namespace lumvane::thumbnails

#include "library/photo_quality.h"

#include <array>

namespace lumvane::library {

LaplacianStats laplacian_variance(const GrayView& image) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  if (w < 3 || h < 3) return {};
  const std::uint8_t* p = image.luma.data();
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
  const double k = static_cast<double>((w - 2) * (h - 2));
  const double mean = sum / k;
  return {sum_sq / k - mean * mean, mean};
}

QualityReport measure_gray_quality(const GrayView& image) {
  QualityReport report;
  report.sharpness = laplacian_variance(image).variance;

  std::array<std::uint64_t, 256> histogram{};
  std::uint64_t luma_sum = 0;
  for (const std::uint8_t v : image.luma) {
    ++histogram[v];
    luma_sum += v;
  }
  const std::uint64_t n = image.luma.size();
  if (n > 0) {
    std::uint64_t black = 0;
    std::uint64_t white = 0;
    for (int v = 0; v <= 5; ++v) black += histogram[v];
    for (int v = 250; v <= 255; ++v) white += histogram[v];
    report.black_share = static_cast<double>(black) / n;
    report.white_share = static_cast<double>(white) / n;
    report.exposure = static_cast<double>(luma_sum) / (static_cast<double>(n) * 255.0);
  } else {
    report.black_share = 0.0;
    report.white_share = 0.0;
    report.exposure = 0.5;
  }

  report.blurry = *report.sharpness < kBlurThreshold;
  report.black = *report.black_share >= kClipShareThreshold;
  report.white = *report.white_share >= kClipShareThreshold;
  report.extreme_exposure = *report.exposure < kExposureLow || *report.exposure > kExposureHigh;
  return report;
}

}  // namespace lumvane::library

/*
 * Scores a photo for the import from a grey analysis image. Sharpness is the Laplacian variance.
 * The shares of near-black (0 to 5) and near-white (250 to 255) pixels come from a 256-bin
 * histogram. Exposure is the mean luma scaled to 0..1. Each measure is compared with the header's
 * thresholds to set its verdict. analyze_photo_quality decides whether to decode at all, decodes
 * through the analysis decoder, and lays the size and timings over the measured report.
 */
#include "library/photo_quality.h"

#include <array>
#include <chrono>

#include "thumbnails/analysis_decode.h"
#include "thumbnails/laplacian_variance.h"

namespace lumvane::library {

QualityReport measure_gray_quality(const thumbnails::GrayImage& image) {
  QualityReport report;
  report.sharpness = thumbnails::laplacian_variance(image).variance;

  // Pixels are bytes, so each one indexes a bin directly. The luma sum for the mean is built in
  // the same pass.
  std::array<std::uint64_t, 256> histogram{};
  std::uint64_t luma_sum = 0;
  for (const std::uint8_t v : image.pixels) {
    ++histogram[v];
    luma_sum += v;
  }
  const std::uint64_t n = image.pixels.size();
  if (n > 0) {
    std::uint64_t black = 0;
    std::uint64_t white = 0;
    for (int v = 0; v <= 5; ++v) black += histogram[v];
    for (int v = 250; v <= 255; ++v) white += histogram[v];
    report.black_share = static_cast<double>(black) / n;
    report.white_share = static_cast<double>(white) / n;
    // Example: pixels averaging 64 give 64/255 ≈ 0.251, just above kExposureLow 0.25, so the
    // exposure is not extreme.
    report.exposure = static_cast<double>(luma_sum) / (static_cast<double>(n) * 255.0);
  } else {
    report.black_share = 0.0;
    report.white_share = 0.0;
    report.exposure = 0.5;
  }

  // Blur uses strict less-than, while clipping uses at-least: a sharpness of exactly 80 is sharp,
  // and a black share of exactly 0.85 is black.
  report.blurry = *report.sharpness < kBlurThreshold;
  report.black = *report.black_share >= kClipShareThreshold;
  report.white = *report.white_share >= kClipShareThreshold;
  report.extreme_exposure = *report.exposure < kExposureLow || *report.exposure > kExposureHigh;
  return report;
}

QualityReport analyze_photo_quality(const std::filesystem::path& path, Decodability decodable,
                                    std::optional<std::uint32_t> known_width,
                                    std::optional<std::uint32_t> known_height,
                                    const std::optional<std::filesystem::path>& preferred,
                                    const thumbnails::PreviewSink* sink) {
  QualityReport report;
  report.width = known_width;
  report.height = known_height;
  if (decodable == Decodability::NotDecodable) return report;
  auto decoded = thumbnails::decode_for_analysis(path, preferred, thumbnails::kDefaultAnalysisEdge, sink);
  if (!decoded) {
    report.decode_failed = true;
    return report;
  }

  // analysis_ms covers only the measuring; the decoder reports its own decode time.
  const auto started = std::chrono::steady_clock::now();
  // Assigning the measured report replaces the whole struct, so the size set above is lost and
  // must be set again below.
  report = measure_gray_quality(decoded->image);
  // A preferred preview is smaller than the photo, so its decoded size would understate it. The
  // known size is kept only when a known width accompanies a preferred path.
  if (preferred && known_width) {
    report.width = known_width;
    report.height = known_height;
  } else {
    report.width = decoded->source_width;
    report.height = decoded->source_height;
  }
  report.decode_ms = decoded->decode_ms;
  report.analysis_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return report;
}

}  // namespace lumvane::library

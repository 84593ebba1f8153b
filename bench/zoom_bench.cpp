// A 1024-pixel zoom window from the middle of a 24 MP JPEG: the region decode
// beside a full decode of the same quality followed by a crop.
#include <benchmark/benchmark.h>

#include <turbojpeg.h>

#include <string>

#include "ratio_report.h"
#include "support/image_fixtures.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/zoom_window.h"
#include "thumbnails/zoom_window_geometry.h"

namespace lumvane::bench {
namespace {

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
constexpr thumbnails::ZoomRect kMiddle{(kWidth - 1024) / 2, (kHeight - 1024) / 2, 1024, 1024};

// 6000 x 4000, 4:2:0, quality 90, as a camera writes it; made once per run.
const std::string& photo() {
  static const std::string bytes =
      *thumbnails::encode_jpeg(testing::textured_image(kWidth, kHeight), 90, thumbnails::ChromaSampling::k420);
  return bytes;
}

void BM_ZoomRegionDecode(benchmark::State& state) {
  const std::string& jpeg = photo();
  for (auto _ : state) {
    auto window = thumbnails::decode_upright_jpeg_window(jpeg, 1, kWidth, kHeight, kMiddle);
    if (!window) state.SkipWithError(window.message().c_str());
    benchmark::DoNotOptimize(window);
  }
}

// The same decoder settings (accurate transform, smooth upsampling) on the
// whole image, then the same window copied out.
void BM_ZoomFullDecodeAndCrop(benchmark::State& state) {
  const std::string& jpeg = photo();
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    thumbnails::RgbImage full{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 3)};
    if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), full.pixels.data(),
                      kWidth, 0, kHeight, TJPF_RGB, 0) != 0) {
      state.SkipWithError(tjGetErrorStr2(handle));
    }
    auto window = thumbnails::crop_image(full, kMiddle);
    benchmark::DoNotOptimize(window);
  }
  tjDestroy(handle);
}

BENCHMARK(BM_ZoomRegionDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZoomFullDecodeAndCrop)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kRatios = register_ratio("BM_ZoomRegionDecode/real_time", "BM_ZoomFullDecodeAndCrop/real_time");

}  // namespace
}  // namespace lumvane::bench

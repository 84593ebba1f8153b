// The develop passes on camera-sized photos, too slow for the tests on a
// machine without a GPU: 3000x2000 (two tiles) and a 4096-pixel short side
// (four tiles, a structure blur wider than the 128-pixel minimum margin).
// The Vulkan device (lavapipe here) beside the C++ reference of the same
// shader text, and how far their frames lie apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "manual_edit/develop_settings.h"
#include "manual_edit/gpu/adjustments_from_json.h"
#include "manual_edit/gpu/develop_passes.h"
#include "ratio_report.h"
#include "support/image_fixtures.h"

namespace lumvane::bench {
namespace {

using manual_edit::gpu::ComputeBackend;
using Size = std::pair<std::uint32_t, std::uint32_t>;

const thumbnails::RgbImage& photo(Size size) {
  static std::map<Size, thumbnails::RgbImage> images;
  auto it = images.find(size);
  if (it == images.end()) it = images.emplace(size, testing::textured_image(size.first, size.second)).first;
  return it->second;
}

// The last frame of each backend at each size, for the comparison.
std::optional<manual_edit::EditImage>& frame(int which, Size size) {
  static std::map<std::pair<int, Size>, std::optional<manual_edit::EditImage>> frames;
  return frames[{which, size}];
}

void report_difference(Size size) {
  const auto& a = frame(0, size);
  const auto& b = frame(1, size);
  if (!a || !b) return;
  int worst = 0;
  double sum[4] = {};
  for (std::size_t i = 0; i < a->pixels.size(); ++i) {
    const int d = std::abs(int(a->pixels[i]) - int(b->pixels[i]));
    worst = std::max(worst, d);
    sum[i % 4] += d;
  }
  const double n = double(a->pixels.size() / 4);
  std::fprintf(stderr, "[develop] %ux%u raw: vulkan vs reference max %d, mean %.4f %.4f %.4f %.4f per channel\n",
               size.first, size.second, worst, sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
}

void develop_with(benchmark::State& state, Result<std::unique_ptr<ComputeBackend>> (*make)(), int which) {
  const Size size{static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1))};
  auto backend = make();
  if (!backend) {
    state.SkipWithError(backend.message().c_str());
    return;
  }
  const auto record = std::make_unique<manual_edit::gpu::AllAdjustments>(
      manual_edit::gpu::develop_record(manual_edit::default_adjustments(), true));
  for (auto _ : state) {
    std::optional<manual_edit::gpu::PipelineCache> cache;
    manual_edit::gpu::InputSlot slot;
    auto out = manual_edit::gpu::process_and_readback(**backend, cache, slot, std::nullopt, photo(size), *record);
    if (!out) {
      state.SkipWithError(out.message().c_str());
      return;
    }
    frame(which, size) = std::move(out->image);
  }
  report_difference(size);
}

void BM_DevelopVulkan(benchmark::State& state) { develop_with(state, &manual_edit::gpu::create_vulkan_backend, 0); }
void BM_DevelopReference(benchmark::State& state) {
  develop_with(state, &manual_edit::gpu::create_reference_backend, 1);
}

BENCHMARK(BM_DevelopVulkan)->Args({3000, 2000})->Args({4096, 4096})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_DevelopReference)->Args({3000, 2000})->Args({4096, 4096})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1);

const bool kRatios = register_ratio("BM_DevelopVulkan/3000/2000/iterations:1/real_time",
                                    "BM_DevelopReference/3000/2000/iterations:1/real_time") &&
                     register_ratio("BM_DevelopVulkan/4096/4096/iterations:1/real_time",
                                    "BM_DevelopReference/4096/4096/iterations:1/real_time");

}  // namespace
}  // namespace lumvane::bench

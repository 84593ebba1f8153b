// Scene embedding time per photo: the starter scene model against the earlier
// one (the whole detector backbone, averaged) on the same frames, through the
// same wrapper, batches of 8 as a cull on the CPU runs them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "cull/models/models_fixture.h"
#include "cull/models/scene_model.h"
#include "ratio_report.h"
#include "support/image_fixtures.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kBatch = 8;

const std::vector<thumbnails::RgbImage>& frames() {
  static const std::vector<thumbnails::RgbImage> images = [] {
    std::vector<thumbnails::RgbImage> out;
    for (std::uint32_t i = 0; i < kBatch; ++i) out.push_back(testing::textured_image(640 + 16 * i, 480));
    return out;
  }();
  return images;
}

void embed_per_photo(benchmark::State& state, const char* model_file) {
  const auto model =
      models::testing_fixture::load_scene_model(fs::path(LUMVANE_STARTER_MODELS) / model_file, kBatch);
  std::vector<const thumbnails::RgbImage*> refs;
  for (const auto& f : frames()) refs.push_back(&f);
  for (auto _ : state) {
    auto embedded = model->embed_scene_batch(refs);
    if (!embedded) throw std::runtime_error(embedded.message());
    benchmark::DoNotOptimize(embedded->data());
  }
  // Photos per second; one iteration is one batch.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatch);
}

void BM_SceneEmbedding(benchmark::State& state) { embed_per_photo(state, "starter-scene.onnx"); }
void BM_SceneEmbeddingEarlier(benchmark::State& state) { embed_per_photo(state, "backbone-scene.onnx"); }

BENCHMARK(BM_SceneEmbedding)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_SceneEmbeddingEarlier)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

const bool kRatio = register_ratio("BM_SceneEmbedding/min_time:3.000/real_time",
                                   "BM_SceneEmbeddingEarlier/min_time:3.000/real_time");

}  // namespace
}  // namespace lumvane::bench

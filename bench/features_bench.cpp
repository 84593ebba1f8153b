// The features phase of a cull over generated 12-MP JPEGs with the starter
// scene model and object detector: previews made first, decode producers,
// the scene-batch consumer, the enrichment workers' object detection and the
// catalogue writer; beside a plain loop doing the same decodes, the same
// scene runs and the same detections one after the other on the same files. Both start without previews. The peak heap of the phase is
// reported as a counter.
//
// LUMVANE_BENCH_FEATURE_PHOTOS sets the number of photos (default 500). The
// photos are 25 distinct generated frames under hard-linked names, made once
// into the build tree and reused by later runs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_shoot.h"
#include "cull/features/analysis_image.h"
#include "cull/features/cull_models.h"
#include "cull/features/feature_pipeline.h"
#include "cull/models/active_model_bundle.h"
#include "cull/models/models_fixture.h"
#include "cull/models/preprocess.h"
#include "db/catalogue_fixture.h"
#include "heap_peak.h"
#include "ratio_report.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kDistinctFrames = 25;
constexpr int kDefaultPhotos = 500;

int photo_count() {
  const char* text = std::getenv("LUMVANE_BENCH_FEATURE_PHOTOS");
  const int n = text ? std::atoi(text) : kDefaultPhotos;
  return n > 0 ? n : kDefaultPhotos;
}

// A 4000 x 3000 frame: the gradient with grain and a block whose place and
// colour come from the seed, so frames differ in content as well as bytes.
thumbnails::RgbImage frame(std::uint32_t seed) {
  thumbnails::RgbImage img = testing::gradient_image(4000, 3000);
  std::uint32_t state = 777 + seed * 7919;
  for (auto& px : img.pixels) {
    state = state * 1664525u + 1013904223u;
    px = static_cast<std::uint8_t>(px / 2 + (state >> 25));
  }
  const std::uint32_t left = 300 + seed * 113 % 2500, top = 200 + seed * 71 % 1800;
  for (std::uint32_t y = top; y < top + 900; ++y)
    for (std::uint32_t x = left; x < left + 1200; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * 4000 + x) * 3];
      p[0] = static_cast<std::uint8_t>(seed * 37);
      p[1] = static_cast<std::uint8_t>(255 - seed * 23);
      p[2] = static_cast<std::uint8_t>(seed * 91);
    }
  return img;
}

// The cached shoot: <build>/bench-cache/features-12mp/IMG_NNNN.jpg.
std::vector<std::string> cached_shoot(int count) {
  const fs::path folder = fs::path(LUMVANE_BENCH_CACHE) / "features-12mp";
  fs::create_directories(folder);
  for (int i = 0; i < kDistinctFrames; ++i) {
    const fs::path source = folder / ("frame-" + std::to_string(i) + ".jpg");
    if (!fs::exists(source)) {
      const fs::path tmp = folder / ("frame-" + std::to_string(i) + ".tmp");
      write_jpeg_file(tmp, frame(static_cast<std::uint32_t>(i)));
      fs::rename(tmp, source);
    }
  }
  std::vector<std::string> photos;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
    const fs::path p = folder / name;
    if (!fs::exists(p)) fs::create_hard_link(folder / ("frame-" + std::to_string(i % kDistinctFrames) + ".jpg"), p);
    photos.push_back(p.string());
  }
  return photos;
}

// An album of the shoot in a fresh catalogue, with a running job and run,
// and the starter scene model and object detector.
struct FeaturesRun {
  testing::TempDir dir;
  db::testing_fixture::Catalogue cat;
  std::int64_t album = cat.add_album();
  std::int64_t job = cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', 'running')", {album});
  std::int64_t run = cat.insert("INSERT INTO cull_runs (album_id, job_id, status) VALUES (?1, ?2, 'running')",
                                {album, job});
  std::vector<std::string> photos = cached_shoot(photo_count());
  std::shared_ptr<models::SceneModel> scene = models::testing_fixture::load_scene_model(
      fs::path(LUMVANE_STARTER_MODELS) / "starter-scene.onnx", 4, cat.model_id("scene"));
  std::shared_ptr<models::ObjectDetectorModel> object = models::testing_fixture::load_object_detector(
      fs::path(LUMVANE_STARTER_MODELS) / "starter-object.onnx", cat.model_id("object"));
  cull::CullModels models;

  FeaturesRun() {
    for (const std::string& p : photos) cat.add_photo(album, p);
    models::ActiveModelBundle bundle;
    bundle.scene = scene;
    bundle.object = object;
    models = cull::describe_model_bundle(bundle);
  }
  fs::path previews() const { return dir / "previews"; }
  void forget_results() {
    cat.exec("DELETE FROM photo_scene_embeddings; DELETE FROM photo_objects; DELETE FROM photo_feature_state;");
    std::error_code ec;
    fs::remove_all(previews(), ec);
  }
};

FeaturesRun& features_run() {
  static FeaturesRun run;
  return run;
}

void BM_FeaturesPhase(benchmark::State& state) {
  FeaturesRun& r = features_run();
  cull::FeaturePlan plan;
  plan.scene = true;
  plan.objects = true;
  const cull::CullProgressContext progress{[](const std::string&, const nlohmann::ordered_json&) {}, r.album, r.job,
                                           r.run, static_cast<std::int64_t>(r.photos.size())};
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    r.forget_results();
    reset_heap_peak();
    state.ResumeTiming();
    const cull::FeaturesPhaseInput in{progress, r.cat.db(), r.models, plan, {}, r.previews(), r.dir.path(),
                                      r.album,  r.job,      r.run,    nullptr};
    auto outcome = cull::run_feature_pipeline(in);
    state.PauseTiming();
    peak = std::max(peak, heap_peak_bytes());
    if (!outcome || outcome->processed != static_cast<std::int64_t>(r.photos.size()))
      state.SkipWithError(outcome ? "not every photo was processed" : outcome.message().c_str());
    if (r.cat.value("SELECT COUNT(*) FROM photo_scene_embeddings") != std::to_string(r.photos.size()))
      state.SkipWithError("not every photo got its scene embedding");
    if (r.cat.value("SELECT COUNT(*) FROM photo_feature_state WHERE feature_type = 'object_detection' AND "
                    "status = 'ready'") != std::to_string(r.photos.size()))
      state.SkipWithError("not every photo got its objects");
    state.ResumeTiming();
  }
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(r.photos.size()) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["heap_peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// The same decodes (a preview made and read, as the phase's roads do), the
// same scene runs in batches of four and the same detector run after each
// decode, one photo after another.
void BM_FeaturesMinimalLoop(benchmark::State& state) {
  FeaturesRun& r = features_run();
  const cull::PreviewCacheRef cache{r.previews(), r.album};
  for (auto _ : state) {
    state.PauseTiming();
    r.forget_results();
    state.ResumeTiming();
    std::size_t embedded = 0;
    std::size_t detected = 0;
    std::vector<models::Tensor4> batch;
    auto flush = [&] {
      if (batch.empty()) return;
      models::Tensor4 stacked{batch.front().dims, {}};
      for (const models::Tensor4& t : batch) stacked.data.insert(stacked.data.end(), t.data.begin(), t.data.end());
      stacked.dims[0] = static_cast<std::int64_t>(batch.size());
      auto out = r.scene->embed_scene_tensor(stacked, batch.size());
      if (out) embedded += out->size();
      batch.clear();
    };
    for (const std::string& p : r.photos) {
      auto picture = cull::decode_photo_rgb(std::nullopt, p, cull::kPipelineDecodeEdge, cache);
      if (!picture) continue;
      if (auto input = models::resize_for_model(picture->image, 224)) batch.push_back(std::move(*input));
      if (r.object->detect_objects(picture->image)) ++detected;
      if (batch.size() == 4) flush();
    }
    flush();
    if (embedded != r.photos.size() || detected != r.photos.size())
      state.SkipWithError("not every photo was embedded and detected");
  }
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(r.photos.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FeaturesPhase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FeaturesMinimalLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const bool kRatio = register_ratio("BM_FeaturesPhase/iterations:1/real_time",
                                   "BM_FeaturesMinimalLoop/iterations:1/real_time");

}  // namespace
}  // namespace lumvane::bench

// Grid thumbnails for a shoot of 200 12-MP JPEGs and 50 DNGs through the real
// worker pools, beside `vipsthumbnail --size 480` over the same files with
// the same number of workers (6 processes of one thread each, as our pools
// run 4 fast and 2 high-quality threads).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench_shoot.h"
#include "ratio_report.h"
#include "thumbnails/preview_workers.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kJpegCount = 200;
constexpr int kDngCount = 50;
constexpr int kWorkers = 6;

const BenchShoot& shoot() {
  static BenchShoot shoot("thumb-bench", kJpegCount, kDngCount);
  return shoot;
}

// Counts high-quality thumbnails announced.
class HqCounter {
 public:
  thumbnails::PreviewEventSink sink() {
    return [this](const std::string& event, const nlohmann::ordered_json& payload) {
      if (event != "thumbnail-generated") return;
      const std::string path = payload["previewPath"];
      if (path.ends_with("_fast.jpg")) return;
      std::lock_guard lock(mu_);
      ++count_;
      cv_.notify_all();
    };
  }
  void wait_for(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return count_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

void BM_ThumbnailPools(benchmark::State& state) {
  const BenchShoot& shoot = bench::shoot();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = shoot.dir / ("previews-" + std::to_string(round++));
    HqCounter counter;
    auto workers = thumbnails::start_thumbnail_workers(counter.sink(), root, db::WriteSender());
    if (!workers) {
      state.SkipWithError(workers.error().message.c_str());
      return;
    }
    state.ResumeTiming();
    thumbnails::enqueue_thumbnail_batch(*workers->fast_queue, 1, shoot.photos);
    counter.wait_for(static_cast<int>(shoot.photos.size()));
    state.PauseTiming();
    workers = Error{"stopped"};
    std::error_code ec;
    fs::remove_all(root, ec);
    state.ResumeTiming();
  }
}

void BM_Vipsthumbnail(benchmark::State& state) { bench_reference_tools(state, bench::shoot(), kWorkers); }

BENCHMARK(BM_ThumbnailPools)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const bool kRatio = register_ratio("BM_ThumbnailPools/iterations:3/real_time", "BM_Vipsthumbnail/iterations:3/real_time");

}  // namespace
}  // namespace lumvane::bench

// Grid thumbnails for a shoot of 200 12-MP JPEGs and 50 DNGs through the real
// worker pools, beside `vipsthumbnail --size 480` over the same files with
// the same number of workers (6 processes of one thread each, as our pools
// run 4 fast and 2 high-quality threads).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "child_tools.h"
#include "ratio_report.h"
#include "support/image_fixtures.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/preview_workers.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kJpegCount = 200;
constexpr int kDngCount = 50;
constexpr int kWorkers = 6;

// The shoot, made once per run. Photos of one kind share their bytes through
// hard links: every name is a photo of its own to the preview cache.
class Shoot {
 public:
  static const Shoot& get() {
    static Shoot shoot;
    return shoot;
  }
  fs::path dir;
  std::vector<std::string> photos;

 private:
  Shoot() {
    dir = fs::temp_directory_path() / ("lumvane-thumb-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "shoot");
    thumbnails::RgbImage img = testing::gradient_image(4000, 3000);
    std::uint32_t seed = 777;
    for (auto& px : img.pixels) {
      seed = seed * 1664525u + 1013904223u;
      px = static_cast<std::uint8_t>(px / 2 + (seed >> 25));
    }
    const fs::path jpeg = dir / "shoot" / "IMG_0000.jpg";
    auto bytes = thumbnails::encode_jpeg(img, 90, thumbnails::ChromaSampling::k420);
    std::FILE* f = std::fopen(jpeg.c_str(), "wb");
    std::fwrite(bytes->data(), 1, bytes->size(), f);
    std::fclose(f);
    testing::DngOptions o;
    o.width = 4000;
    o.height = 3000;
    o.preview_jpeg = testing::make_jpeg(1620, 1080, 85);
    const fs::path dng = dir / "shoot" / "RAW_0000.dng";
    testing::write_dng(dng, o);
    for (int i = 0; i < kJpegCount; ++i) photos.push_back(link_as(jpeg, "IMG_", i, ".jpg"));
    for (int i = 0; i < kDngCount; ++i) photos.push_back(link_as(dng, "RAW_", i, ".dng"));
  }
  ~Shoot() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string link_as(const fs::path& original, const char* prefix, int i, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, i, ext);
    const fs::path p = dir / "shoot" / name;
    if (p != original) fs::create_hard_link(original, p);
    return p.string();
  }
};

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
  const Shoot& shoot = Shoot::get();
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

void BM_Vipsthumbnail(benchmark::State& state) {
  if (!on_path("vipsthumbnail")) {
    state.SkipWithError("vipsthumbnail is not installed (package libvips-tools): comparison skipped");
    return;
  }
  const Shoot& shoot = Shoot::get();
  ::setenv("VIPS_CONCURRENCY", "1", 1);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = shoot.dir / ("vips-" + std::to_string(round++));
    fs::create_directories(out);
    state.ResumeTiming();
    const bool ok = run_split({"vipsthumbnail", "--size", "480", "-o", (out / "%s.jpg[Q=75]").string()},
                              shoot.photos, kWorkers);
    state.PauseTiming();
    if (!ok) state.SkipWithError("vipsthumbnail failed on a file of the shoot");
    std::error_code ec;
    fs::remove_all(out, ec);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ThumbnailPools)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const bool kRatio = register_ratio("BM_ThumbnailPools/iterations:3/real_time", "BM_Vipsthumbnail/iterations:3/real_time");

}  // namespace
}  // namespace lumvane::bench

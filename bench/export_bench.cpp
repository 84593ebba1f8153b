// Exports of a shoot of 100 12-MP JPEGs through run_export_batch: the
// "JPG (Small)" settings beside `vipsthumbnail --size 2048` writing
// quality-80 JPEGs as four one-thread processes, and full-size pass-through
// beside a four-thread plain copy (read, write) of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "bench_shoot.h"
#include "export/export_engine.h"
#include "ratio_report.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kJpegCount = 100;
constexpr int kWorkers = 4;

// Built on its first call, which each benchmark makes before its timed loop; destroyed at program
// exit, which removes the shoot folder.
const BenchShoot& shoot() {
  static BenchShoot shoot("export-bench", kJpegCount, 0);
  return shoot;
}

// Quality 80 in both modes, matching the Q=80 given to the vipsthumbnail reference.
exporting::ExportSettingsDto jpg(exporting::DimensionMode mode) {
  exporting::ExportSettingsDto s;
  s.image_type = exporting::ExportImageType::kJpg;
  s.dimension_mode = mode;
  s.quality = 80;
  return s;
}

void bench_export(benchmark::State& state, exporting::DimensionMode mode) {
  const BenchShoot& shoot = bench::shoot();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh output path per round, so no export writes over an earlier round's files.
    const fs::path out = shoot.dir / ("export-" + std::to_string(round++));
    state.ResumeTiming();
    auto r = exporting::run_export_batch(shoot.photos, jpg(mode), out, {}, {});
    state.PauseTiming();
    // Every photo must be exported; a failed batch or a lower count marks the run.
    if (!r || r->exported != shoot.photos.size()) state.SkipWithError("the export failed");
    std::error_code ec;
    // Removed with timing paused, so deleting the output does not count.
    fs::remove_all(out, ec);
    state.ResumeTiming();
  }
}

void BM_ExportSmall(benchmark::State& state) { bench_export(state, exporting::DimensionMode::kSmall); }

void BM_VipsthumbnailSmall(benchmark::State& state) {
  // Four one-thread vipsthumbnail processes writing quality-80 JPEGs at a 2048-pixel long edge.
  bench_reference_tools(state, bench::shoot(), kWorkers, {}, VipsOutput{2048, 80});
}

void BM_ExportFullPassThrough(benchmark::State& state) { bench_export(state, exporting::DimensionMode::kFull); }

void BM_PlainCopy(benchmark::State& state) {
  const BenchShoot& shoot = bench::shoot();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = shoot.dir / ("copy-" + std::to_string(round++));
    fs::create_directories(out);
    state.ResumeTiming();
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
      threads.emplace_back([&, w] {
        // The same round-robin split as run_split: worker w copies photos w, w+4, w+8 and so on.
        for (std::size_t i = w; i < shoot.photos.size(); i += kWorkers) {
          const fs::path source(shoot.photos[i]);
          auto bytes = base::read_file_bytes(source);
          // An unreadable file is skipped without marking the run.
          if (!bytes) continue;
          // Each copy keeps its source's file name inside the round folder.
          base::UniqueFd fd(::open((out / source.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
          if (fd.get() >= 0) (void)base::write_all(fd.get(), *bytes);
        }
      });
    }
    for (auto& t : threads) t.join();
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(out, ec);
    state.ResumeTiming();
  }
}

// Three iterations each; the iteration count becomes part of the run names used for the ratios.
BENCHMARK(BM_ExportSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VipsthumbnailSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportFullPassThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The names carry "iterations:3" because the benchmarks fix their iteration count.
const bool kSmallRatio =
    register_ratio("BM_ExportSmall/iterations:3/real_time", "BM_VipsthumbnailSmall/iterations:3/real_time");
const bool kPassThroughRatio =
    register_ratio("BM_ExportFullPassThrough/iterations:3/real_time", "BM_PlainCopy/iterations:3/real_time");

}  // namespace
}  // namespace lumvane::bench

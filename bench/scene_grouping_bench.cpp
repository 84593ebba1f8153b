// Scene grouping of 1,000 to 10,000 photos (384-long random embeddings with
// bursts of near-identical frames planted), time and peak heap, beside the
// plain method that rescans every cluster pair before each merge.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "cull/grouping/scene_grouping.h"
#include "heap_peak.h"
#include "ratio_report.h"
#include "support/literal_complete_linkage.h"

namespace lumvane::bench {
namespace {

// Every embedding has this many values, and this one threshold goes to both methods so that their
// group counts can be compared at the same size.
constexpr std::size_t kDim = 384;
constexpr float kThreshold = 0.1f;

// Bursts of 1 to 8 frames around a random direction, as a shoot's sequences.
std::vector<cull::SceneEmbeddingRow> shoot(std::size_t n) {
  // Seeding with n gives each size the same rows on every run, so at 1000 both benchmarks group
  // identical input.
  std::mt19937 rng(static_cast<unsigned>(n));
  std::normal_distribution<float> normal;
  std::vector<cull::SceneEmbeddingRow> rows;
  rows.reserve(n);
  while (rows.size() < n) {
    std::vector<float> base(kDim);
    for (float& v : base) v = normal(rng);
    // The burst length is 1 to 8 frames; the inner loop cuts the last burst short once n rows
    // exist.
    const std::size_t burst = 1 + rng() % 8;
    for (std::size_t k = 0; k < burst && rows.size() < n; ++k) {
      std::vector<float> e = base;
      // Each frame is the burst's base plus small noise, then scaled to unit length, so frames in
      // a burst lie close together and far from other bursts.
      for (float& v : e) v += 0.08f * normal(rng);
      float norm = 0.0f;
      for (float v : e) norm += v * v;
      for (float& v : e) v /= std::sqrt(norm);
      // Ids run 1 to n in creation order.
      rows.push_back({static_cast<std::int64_t>(rows.size() + 1), std::nullopt, std::move(e)});
    }
  }
  return rows;
}

void report_peak(benchmark::State& state, std::size_t n, std::size_t peak) {
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  // 4·n² is the size of an n-by-n matrix of 4-byte values; for example, n = 1000 gives 4,000,000
  // bytes, so a value near 1 means the peak is about one such matrix.
  state.counters["peak_per_4n2"] = static_cast<double>(peak) / (4.0 * static_cast<double>(n) * static_cast<double>(n));
}

void BM_SceneGrouping(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const auto rows = shoot(n);
  std::size_t peak = 0;
  std::size_t groups = 0;
  for (auto _ : state) {
    // Resetting before each call limits the peak to this call; across iterations the largest peak
    // is kept.
    reset_heap_peak();
    auto grouping = cull::group_scenes(rows, {}, kThreshold, std::nullopt, {});
    peak = std::max(peak, heap_peak_bytes());
    groups = cull::summarize_scene_groups(grouping->assignments).n_groups;
    benchmark::DoNotOptimize(grouping);
  }
  report_peak(state, n, peak);
  state.counters["groups"] = static_cast<double>(groups);
}

void BM_SceneGroupingPlain(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const auto rows = shoot(n);
  std::size_t peak = 0;
  std::size_t groups = 0;
  for (auto _ : state) {
    reset_heap_peak();
    // The distance matrix is built inside the timed loop, so its time and memory count toward the
    // plain method.
    auto clusters = testing::literal_complete_linkage(testing::literal_distances(rows), kThreshold);
    peak = std::max(peak, heap_peak_bytes());
    groups = clusters.size();
    benchmark::DoNotOptimize(clusters);
  }
  report_peak(state, n, peak);
  state.counters["groups"] = static_cast<double>(groups);
}

BENCHMARK(BM_SceneGrouping)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneGroupingPlain)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// These names are the ones the library gives the benchmarks registered above with the size
// argument and real time.
const bool kRatios = register_ratio("BM_SceneGrouping/1000/real_time", "BM_SceneGroupingPlain/1000/real_time");

}  // namespace
}  // namespace lumvane::bench

// The bench's main: the usual console output, then the registered ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "ratio_report.h"

namespace lumvane::bench {
namespace {

// The list sits in a function-local static so that register_ratio calls made from other files'
// namespace-scope initialisers find it constructed, whatever order those initialisers run in.
std::vector<std::pair<std::string, std::string>>& ratios() {
  static std::vector<std::pair<std::string, std::string>> list;
  return list;
}

// Console output, keeping each benchmark's real time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the default console options when stdout is a terminal, and switches to tabular output
  // otherwise.
  RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // Keyed by the full run name, such as "BM_RawHalfSize/real_time", which register_ratio
        // names must match exactly. The adjusted time is in the run's unit, so dividing by the
        // unit multiplier gives seconds and 1e9 turns that into nanoseconds: 12 with kMillisecond
        // gives 12 / 1e3 * 1e9 = 1.2e7 ns. Aggregate rows and runs that errored are left out.
        real_ns_[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& real_ns() const { return real_ns_; }

 private:
  std::map<std::string, double> real_ns_;
};

}  // namespace

bool register_ratio(std::string ours, std::string reference) {
  ratios().emplace_back(std::move(ours), std::move(reference));
  // Returns true so that callers can hold the registration in a namespace-scope const bool
  // initialiser.
  return true;
}

}  // namespace lumvane::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  lumvane::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& times = reporter.real_ns();
  bool header = false;
  for (const auto& [ours, reference] : lumvane::bench::ratios()) {
    auto a = times.find(ours);
    auto b = times.find(reference);
    // A pair with a side that is missing or errored, or with a reference time that is not
    // positive, is dropped silently; the header is printed only before the first ratio that is
    // printed.
    if (a == times.end() || b == times.end() || b->second <= 0) continue;
    if (!header) {
      std::printf("\nRatios of real time (ours / reference):\n");
      header = true;
    }
    std::printf("  %-36s / %-36s = %.2fx\n", ours.c_str(), reference.c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}

// Scaled JPEG decoding and half-size raw decoding, each beside the same work
// done by the reference command-line decoders on the same generated files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "ratio_report.h"
#include "bench_shoot.h"
#include "child_tools.h"
#include "support/image_fixtures.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/raw_decode.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;

// The generated files, made once per run in a temporary folder.
class Files {
 public:
  static const Files& get() {
    static Files files;
    return files;
  }
  fs::path jpeg;  // 6000 x 4000, 4:2:0, quality 90, with texture
  fs::path dng;   // 4000 x 3000 RGGB mosaic

 private:
  Files() {
    dir_ = fs::temp_directory_path() / ("lumvane-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    jpeg = dir_ / "photo.jpg";
    write_jpeg_file(jpeg, testing::textured_image(6000, 4000));
    testing::DngOptions o;
    o.width = 4000;
    o.height = 3000;
    dng = dir_ / "photo.dng";
    testing::write_dng(dng, o);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// Runs a command with its output to /dev/null and waits for it.
void run_tool(benchmark::State& state, std::vector<std::string> args) {
  const std::string tool = args[0];
  if (!wait_all({spawn(std::move(args), true)})) state.SkipWithError((tool + " failed or is not installed").c_str());
}

void BM_DecodeJpegScaled(benchmark::State& state) {
  const auto edge = static_cast<std::uint32_t>(state.range(0));
  const Files& files = Files::get();  // made before the clock starts
  for (auto _ : state) {
    auto bytes = base::read_file_bytes(files.jpeg);
    auto img = thumbnails::decode_jpeg_scaled(*bytes, edge);
    if (!img) state.SkipWithError(img.message().c_str());
    benchmark::DoNotOptimize(img);
  }
}

// The same scale with the same speed options (fast DCT, no fancy upsampling).
void BM_DjpegScaled(benchmark::State& state) {
  const std::string scale = state.range(0) == 480 ? "1/8" : "3/8";
  for (auto _ : state) {
    run_tool(state, {"djpeg", "-scale", scale, "-dct", "fast", "-nosmooth", "-outfile", "/dev/null",
                     Files::get().jpeg.string()});
  }
}

void BM_RawHalfSize(benchmark::State& state) {
  for (auto _ : state) {
    auto handle = thumbnails::raw_open(Files::get().dng);
    auto half = thumbnails::raw_half_size_rgb(*handle);
    if (!half) state.SkipWithError(half.message().c_str());
    benchmark::DoNotOptimize(half);
  }
}

// Half size, camera white balance, no auto brightening, 8-bit PPM out.
void BM_DcrawHalfSize(benchmark::State& state) {
  for (auto _ : state) run_tool(state, {"dcraw", "-h", "-w", "-W", "-c", Files::get().dng.string()});
}

BENCHMARK(BM_DecodeJpegScaled)->Arg(480)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DjpegScaled)->Arg(480)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawHalfSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcrawHalfSize)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kRatios = register_ratio("BM_DecodeJpegScaled/480/real_time", "BM_DjpegScaled/480/real_time") &&
                     register_ratio("BM_DecodeJpegScaled/2048/real_time", "BM_DjpegScaled/2048/real_time") &&
                     register_ratio("BM_RawHalfSize/real_time", "BM_DcrawHalfSize/real_time");

}  // namespace
}  // namespace lumvane::bench

/*
 * Builds the benchmark shoot on disk and times reference command-line tools over it. The
 * constructor writes one noisy 4000x3000 JPEG and one DNG into a folder named after the tag and
 * process id. It then hard-links them under numbered names and lists every name in photos; the
 * destructor removes the whole folder. bench_reference_tools runs vipsthumbnail, then any further
 * commands, over those photos through run_split, and pauses the clock for folder setup and
 * cleanup.
 */
#include "bench_shoot.h"

#include <unistd.h>

#include <cstdio>

#include "child_tools.h"
#include "support/image_fixtures.h"
#include "thumbnails/jpeg_encode.h"

namespace lumvane::bench {

namespace fs = std::filesystem;

void write_jpeg_file(const fs::path& path, const thumbnails::RgbImage& image) {
  auto bytes = thumbnails::encode_jpeg(image, 90, thumbnails::ChromaSampling::k420);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || !bytes) return;
  std::fwrite(bytes->data(), 1, bytes->size(), f);
  std::fclose(f);
}

BenchShoot::BenchShoot(const std::string& tag, int jpeg_count, int dng_count) {
  dir = fs::temp_directory_path() / ("lumvane-" + tag + "-" + std::to_string(::getpid()));
  folder = dir / "shoot";
  fs::create_directories(folder);
  // A gradient with noise: real photos do not compress to nothing.
  thumbnails::RgbImage img = testing::gradient_image(4000, 3000);
  // Linear congruential noise from a fixed seed, so every run writes the same bytes.
  std::uint32_t seed = 777;
  for (auto& px : img.pixels) {
    seed = seed * 1664525u + 1013904223u;
    // Half the gradient value (at most 127) plus the top 7 bits of the seed (at most 127) stays
    // within 0..254, so the cast never wraps.
    px = static_cast<std::uint8_t>(px / 2 + (seed >> 25));
  }
  const fs::path jpeg = folder / "IMG_0000.jpg";
  write_jpeg_file(jpeg, img);
  testing::DngOptions o;
  o.width = 4000;
  o.height = 3000;
  o.preview_jpeg = testing::make_jpeg(1620, 1080, 85);
  const fs::path dng = folder / "RAW_0000.dng";
  testing::write_dng(dng, o);
  // Index 0 of each kind gets the original's own name, so the first entry is the written file
  // itself.
  for (int i = 0; i < jpeg_count; ++i) photos.push_back(link_as(jpeg, "IMG_", i, ".jpg"));
  for (int i = 0; i < dng_count; ++i) photos.push_back(link_as(dng, "RAW_", i, ".dng"));
}

void bench_reference_tools(benchmark::State& state, const BenchShoot& shoot, int processes,
                           const std::vector<std::vector<std::string>>& then, VipsOutput output) {
  std::vector<std::string> tools = {"vipsthumbnail"};
  for (const auto& command : then) tools.push_back(command.at(0));
  for (const std::string& tool : tools) {
    if (!on_path(tool.c_str())) {
      state.SkipWithError((tool + " is not installed: comparison skipped").c_str());
      return;
    }
  }
  ::setenv("VIPS_CONCURRENCY", "1", 1);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round gets a fresh output folder, made with timing paused, so no round writes over
    // another's thumbnails.
    const fs::path out = shoot.dir / ("vips-" + std::to_string(round++));
    fs::create_directories(out);
    state.ResumeTiming();
    // vipsthumbnail's output pattern: %s becomes each input's base name and the bracket sets the
    // JPEG quality, e.g. <out>/%s.jpg[Q=75].
    const std::string target = (out / ("%s.jpg[Q=" + std::to_string(output.quality) + "]")).string();
    bool ok = run_split({"vipsthumbnail", "--size", std::to_string(output.size), "-o", target}, shoot.photos,
                        processes);
    // The extra commands start only after every vipsthumbnail child has exited; their stdout is
    // discarded, and any failure marks the whole round.
    for (const auto& command : then) ok &= run_split(command, shoot.photos, processes, true);
    state.PauseTiming();
    if (!ok) state.SkipWithError("a reference tool failed on a file of the shoot");
    std::error_code ec;
    fs::remove_all(out, ec);
    state.ResumeTiming();
  }
}

BenchShoot::~BenchShoot() {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string BenchShoot::link_as(const fs::path& original, const char* prefix, int i, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d%s", prefix, i, ext);
  const fs::path p = folder / name;
  // For index 0 the path equals the original, so no link is made; every other name becomes a hard
  // link that shares the original's bytes.
  if (p != original) fs::create_hard_link(original, p);
  return p.string();
}

}  // namespace lumvane::bench

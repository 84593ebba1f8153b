// A benchmark shoot made once per run: one 12-MP JPEG and one 12-MP DNG with
// an embedded preview, every further photo a hard link to one of them, so
// each name is a photo of its own to the import and the preview cache.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "thumbnails/decoded_image.h"

namespace lumvane::bench {

class BenchShoot {
 public:
  // Makes <tmp>/lumvane-<tag>-<pid>/shoot with IMG_0000.jpg.. and RAW_0000.dng..
  BenchShoot(const std::string& tag, int jpeg_count, int dng_count);
  ~BenchShoot();
  BenchShoot(const BenchShoot&) = delete;
  BenchShoot& operator=(const BenchShoot&) = delete;

  std::filesystem::path dir;     // scratch room beside the shoot
  std::filesystem::path folder;  // the photos
  std::vector<std::string> photos;

 private:
  std::string link_as(const std::filesystem::path& original, const char* prefix, int i, const char* ext);
};

// What the reference `vipsthumbnail` writes: the long edge and JPEG quality.
struct VipsOutput {
  int size = 480;
  int quality = 75;
};

// Times `vipsthumbnail --size <size>` (JPEGs of <quality>) over the shoot,
// split over `processes` one-thread processes, then each command of `then`
// split the same way (stdout discarded). Skips when a tool is missing or fails.
void bench_reference_tools(benchmark::State& state, const BenchShoot& shoot, int processes,
                           const std::vector<std::vector<std::string>>& then = {}, VipsOutput output = {});

// Writes the image as a 4:2:0 JPEG of quality 90.
void write_jpeg_file(const std::filesystem::path& path, const thumbnails::RgbImage& image);

}  // namespace lumvane::bench

// Metadata extraction of camera JPEGs and DNGs beside exiftool -fast2 on the
// same files, as photos per second and the ratio of the two throughputs
// (the goal is at least 10x).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "child_tools.h"
#include "library/photo_metadata_extract.h"
#include "support/files.h"
#include "support/image_fixtures.h"

namespace lumvane::library {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Files of each kind. With Iterations(3) below, each JPEG comparison counts 500 x 3 = 1500 photos
// and each DNG comparison counts 300.
constexpr int kJpegCount = 500;
constexpr int kDngCount = 100;

// Indexing ExifData by key adds the tag when the file lacks it, so every file ends up with the
// same set of tags whatever the fixture wrote.
void set_text(Exiv2::ExifData& exif, const char* key, const std::string& text) {
  Exiv2::AsciiValue v;
  v.read(text);
  exif[key].setValue(&v);
}

// One unsigned rational of num over den. FNumber passes a denominator of 10, so 28 over 10 reads
// as 2.8.
void set_rational(Exiv2::ExifData& exif, const char* key, std::uint32_t num, std::uint32_t den) {
  Exiv2::URationalValue v;
  v.value_.push_back({num, den});
  exif[key].setValue(&v);
}

void set_short(Exiv2::ExifData& exif, const char* key, std::uint16_t value) {
  Exiv2::UShortValue v;
  v.value_.push_back(value);
  exif[key].setValue(&v);
}

// Adds the tags a camera writes to a JPEG or DNG; each file a little
// different.
void add_camera_tags(const fs::path& path, int i) {
  // Reads the existing metadata before copying it, so the fixture's own tags are kept. The camera
  // tags are added on top and the whole set is written back into the file.
  auto image = Exiv2::ImageFactory::open(path.string(), false);
  image->readMetadata();
  Exiv2::ExifData exif = image->exifData();
  set_text(exif, "Exif.Image.Make", "Canon");
  set_text(exif, "Exif.Image.Model", "EOS R5");
  set_text(exif, "Exif.Image.Artist", "Ann Smith");
  set_text(exif, "Exif.Image.Software", "Firmware 1.8.1");
  set_text(exif, "Exif.Image.DateTime", "2024:03:05 07:08:09");
  // The seconds run from 10 + i % 50, so they stay between 10 and 59 and vary from file to file.
  set_text(exif, "Exif.Photo.DateTimeOriginal", "2024:03:05 07:08:" + std::to_string(10 + i % 50));
  set_text(exif, "Exif.Photo.BodySerialNumber", "0123456789");
  set_text(exif, "Exif.Photo.LensModel", "RF24-70mm F2.8 L IS USM");
  set_text(exif, "Exif.Photo.LensSerialNumber", "LS42");
  // Shifts 100 left by i % 6: i = 0 gives 100, i = 5 gives 3200, and i = 6 starts again at 100.
  set_short(exif, "Exif.Photo.ISOSpeedRatings", static_cast<std::uint16_t>(100 << (i % 6)));
  set_rational(exif, "Exif.Photo.FNumber", 28 + i % 20, 10);
  // The denominator grows with i: the first file gets 1/60 and the 500th JPEG gets 1/559.
  set_rational(exif, "Exif.Photo.ExposureTime", 1, 60 + i);
  set_rational(exif, "Exif.Photo.FocalLength", 24 + i % 46, 1);
  // Every third file (i = 0, 3, 6, ...) gets orientation 6 and the rest get 1, so rotated and
  // upright files are mixed.
  set_short(exif, "Exif.Image.Orientation", i % 3 == 0 ? 6 : 1);
  set_short(exif, "Exif.Photo.PixelXDimension", 640);
  set_short(exif, "Exif.Photo.PixelYDimension", 480);
  image->setExifData(exif);
  image->writeMetadata();
}

// The benchmark's photos, made once per run in a temporary folder.
class Photos {
 public:
  Photos() {
    // mkdtemp replaces the trailing XXXXXX in place, which needs the writable buffer that
    // std::string::data gives. A failure throws here, and because photos() builds this object on
    // first use, the throw comes out of the first benchmark that asks for files.
    std::string tmpl = (fs::temp_directory_path() / "lumvane-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    // One encoded JPEG is reused for every file; only the tags added afterwards make the files
    // differ.
    const std::string jpeg = testing::make_jpeg(640, 480);
    for (int i = 0; i < kJpegCount; ++i) {
      jpegs_.push_back(dir_ / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
      testing::write_file(jpegs_.back(), jpeg);
      add_camera_tags(jpegs_.back(), i);
    }
    testing::DngOptions dng;
    dng.width = 640;
    dng.height = 480;
    dng.make = "Lumvane";
    dng.model = "Test Body";
    dng.artist = "Ann Smith";
    dng.orientation = 6;
    // Every DNG is written from the same options, embedded small JPEG preview included, and then
    // varied by index through its tags.
    dng.preview_jpeg = testing::make_jpeg(160, 120);
    for (int i = 0; i < kDngCount; ++i) {
      dngs_.push_back(dir_ / ("RAW_" + std::to_string(1000 + i) + ".dng"));
      testing::write_dng(dngs_.back(), dng);
      add_camera_tags(dngs_.back(), i);
    }
  }
  ~Photos() {
    std::error_code ec;
    // The error_code overload keeps the destruction of the static at exit from throwing if removal
    // fails.
    fs::remove_all(dir_, ec);
  }
  const std::vector<fs::path>& jpegs() const { return jpegs_; }
  const std::vector<fs::path>& dngs() const { return dngs_; }

 private:
  fs::path dir_;
  std::vector<fs::path> jpegs_;
  std::vector<fs::path> dngs_;
};

const Photos& photos() {
  static const Photos p;
  return p;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs our extractor over the files one after another. DoNotOptimize keeps each result from being
// dropped as unused.
double extract_all_seconds(const std::vector<fs::path>& files) {
  const auto start = Clock::now();
  for (const fs::path& f : files) {
    benchmark::DoNotOptimize(extract_photo_metadata(f, "", nullptr));
  }
  return seconds_since(start);
}

// One exiftool process for all files, as a user would run it over a folder.
double exiftool_seconds(const std::vector<fs::path>& files) {
  std::vector<std::string> args = {"exiftool", "-fast2", "-j", "-q"};
  for (const fs::path& f : files) args.push_back(f.string());
  // The clock starts before the spawn, so process start-up counts against exiftool too.
  const auto start = Clock::now();
  const pid_t pid = bench::spawn(std::move(args), true);
  if (pid < 0) throw std::runtime_error("exiftool could not be started");
  // A process that cannot start, or that does not end successfully, throws. The benchmark then
  // never reports a time that measured nothing.
  if (!bench::wait_all({pid})) throw std::runtime_error("exiftool failed");
  return seconds_since(start);
}

void compare_with_exiftool(benchmark::State& state, const std::vector<fs::path>& files) {
  // Skipping before the loop records the error for this benchmark without running a single
  // iteration.
  if (!bench::on_path("exiftool")) {
    state.SkipWithError("exiftool is not installed: comparison skipped");
    return;
  }
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    const double s = extract_all_seconds(files);
    // With UseManualTime, the reported time is ours alone; exiftool's time only feeds the counters
    // below.
    state.SetIterationTime(s);
    ours += s;
    theirs += exiftool_seconds(files);
  }
  const double n = static_cast<double>(files.size()) * state.iterations();
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
  state.counters["ours_photos_per_s"] = n / ours;
  state.counters["exiftool_photos_per_s"] = n / theirs;
  // Exiftool's total time over ours: for example, 6 s against 0.5 s gives 12, which equals our
  // throughput divided by exiftool's.
  state.counters["ratio_vs_exiftool"] = theirs / ours;
}

void BM_MetadataJpegVsExiftoolFast2(benchmark::State& state) { compare_with_exiftool(state, photos().jpegs()); }
BENCHMARK(BM_MetadataJpegVsExiftoolFast2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MetadataDngVsExiftoolFast2(benchmark::State& state) { compare_with_exiftool(state, photos().dngs()); }
BENCHMARK(BM_MetadataDngVsExiftoolFast2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumvane::library

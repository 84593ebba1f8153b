// The import of a shoot of 500 12-MP JPEGs and 100 DNGs through the real
// pipeline, catalogue writer and thumbnail pools, from "import-started" until
// every photo has its quality row and its "thumbnail-generated" event; beside
// `vipsthumbnail --size 480` plus `exiftool -fast2` over the same files, each
// split over one process per core. Loupe previews are left out on both sides.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_tools.h"
#include "db/db_writer.h"
#include "db/open_db.h"
#include "db/shared_db.h"
#include "library/import/import_pipeline.h"
#include "ratio_report.h"
#include "support/image_fixtures.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/preview_workers.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kJpegCount = 500;
constexpr int kDngCount = 100;
constexpr int kPhotoCount = kJpegCount + kDngCount;

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The shoot, made once per run; every name is a hard link to one of two
// files, yet a photo of its own to the import and the preview cache.
class ImportShoot {
 public:
  static const ImportShoot& get() {
    static ImportShoot shoot;
    return shoot;
  }
  fs::path dir;
  fs::path folder;
  std::vector<std::string> photos;

 private:
  ImportShoot() {
    dir = fs::temp_directory_path() / ("lumvane-import-bench-" + std::to_string(::getpid()));
    folder = dir / "shoot";
    fs::create_directories(folder);
    thumbnails::RgbImage img = testing::textured_image(4000, 3000);
    const auto bytes = thumbnails::encode_jpeg(img, 90, thumbnails::ChromaSampling::k420);
    const fs::path jpeg = folder / "IMG_0000.jpg";
    std::FILE* f = std::fopen(jpeg.c_str(), "wb");
    std::fwrite(bytes->data(), 1, bytes->size(), f);
    std::fclose(f);
    testing::DngOptions o;
    o.width = 4000;
    o.height = 3000;
    o.preview_jpeg = testing::make_jpeg(1620, 1080, 85);
    const fs::path dng = folder / "RAW_0000.dng";
    testing::write_dng(dng, o);
    for (int i = 0; i < kJpegCount; ++i) photos.push_back(link_as(jpeg, "IMG_", i, ".jpg"));
    for (int i = 0; i < kDngCount; ++i) photos.push_back(link_as(dng, "RAW_", i, ".dng"));
  }
  ~ImportShoot() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string link_as(const fs::path& original, const char* prefix, int i, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, i, ext);
    const fs::path p = folder / name;
    if (p != original) fs::create_hard_link(original, p);
    return p.string();
  }
};

// The photos announced by "thumbnail-generated", and the import's end.
class Announcements {
 public:
  thumbnails::PreviewEventSink sink() {
    return [this](const std::string& event, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mu_);
      if (event == "thumbnail-generated") {
        announced_.insert(payload["filePath"].get<std::string>());
      } else if (event == "import-complete" || event == "import-error") {
        ended_ = event;
      }
      cv_.notify_all();
    };
  }
  std::set<std::string> announced() {
    std::lock_guard lock(mu_);
    return announced_;
  }
  std::string ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }
  void wait_a_little() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 20ms);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> announced_;
  std::string ended_;
};

std::int64_t count_quality_rows(const db::SharedDb& db) {
  auto n = db::with_conn(db, [](db::Connection& c) { return c.query_int64("SELECT COUNT(*) FROM photo_quality"); });
  return n ? *n : -1;
}

void BM_ImportPipeline(benchmark::State& state) {
  const ImportShoot& shoot = ImportShoot::get();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = shoot.dir / ("data-" + std::to_string(round++));
    fs::create_directories(data);
    auto db = db::open_db(data);
    auto writer = db::start_db_writer(data / db::kCatalogueFileName);
    if (!db || !writer) {
      state.SkipWithError("catalogue could not be opened");
      return;
    }
    std::int64_t album = 0;
    std::int64_t job = 0;
    (void)db::with_conn(*db, [&](db::Connection& c) -> db::DbStatus {
      (void)c.execute("INSERT INTO users (display_name, email) VALUES ('Ann', 'ann@example.com')");
      (void)c.execute("INSERT INTO albums (user_id, name, root_path, photography_type) VALUES (1, 'Bench', ?1, 'wedding')",
                      {shoot.folder.string()});
      album = c.last_insert_rowid();
      (void)c.execute("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'pending')", {album});
      job = c.last_insert_rowid();
      return db::DbStatus::ok();
    });
    Announcements events;
    auto thumbs = thumbnails::start_thumbnail_workers(events.sink(), data / "previews", writer->sender());
    if (!thumbs) {
      state.SkipWithError(thumbs.error().message.c_str());
      return;
    }
    library::ImportRegistry registry;
    library::ImportServices services;
    services.events = events.sink();
    services.writer = writer->sender();
    services.loupe_fit_queue = std::make_shared<thumbnails::LoupeQueue>(thumbnails::kMaxFitJobs);
    services.fast_thumbnail_queue = thumbs->fast_queue;
    services.registry = &registry;
    state.ResumeTiming();

    Status spawned = spawn_import_pipeline(
        services, library::ImportRequest{album, job, "Bench", shoot.folder, data / "previews", true});
    if (!spawned) {
      state.SkipWithError(spawned.message().c_str());
      return;
    }
    // The grid asks for the thumbnails of the photos it shows, a page at a
    // time, as the front-end does while the import runs.
    std::size_t asked = 0;
    while (events.ended().empty() || !registry.wait_until_idle(0ms) ||
           events.announced().size() < shoot.photos.size()) {
      if (asked < shoot.photos.size() && thumbs->fast_queue->waiting_jobs().size() < 100) {
        const std::size_t end = std::min(shoot.photos.size(), asked + 100);
        thumbnails::enqueue_thumbnail_batch(*thumbs->fast_queue, album,
                                            {shoot.photos.begin() + asked, shoot.photos.begin() + end});
        asked = end;
      }
      events.wait_a_little();
    }
    (void)db::wait_write_barrier(writer->sender(), 60s);
    state.PauseTiming();
    if (events.ended() != "import-complete" || count_quality_rows(*db) != kPhotoCount) {
      state.SkipWithError("the import did not record every photo");
    }
    registry.shutdown();
    thumbs = Error{"stopped"};
    std::error_code ec;
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_VipsthumbnailPlusExiftool(benchmark::State& state) {
  if (!on_path("vipsthumbnail") || !on_path("exiftool")) {
    state.SkipWithError("vipsthumbnail or exiftool is not installed (libvips-tools, libimage-exiftool-perl)");
    return;
  }
  const ImportShoot& shoot = ImportShoot::get();
  ::setenv("VIPS_CONCURRENCY", "1", 1);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = shoot.dir / ("vips-" + std::to_string(round++));
    fs::create_directories(out);
    state.ResumeTiming();
    const bool thumbs_ok = run_split({"vipsthumbnail", "--size", "480", "-o", (out / "%s.jpg[Q=75]").string()},
                                     shoot.photos, cores());
    const bool exif_ok = run_split({"exiftool", "-fast2", "-q"}, shoot.photos, cores(), true);
    state.PauseTiming();
    if (!thumbs_ok || !exif_ok) state.SkipWithError("a reference tool failed on a file of the shoot");
    std::error_code ec;
    fs::remove_all(out, ec);
    state.ResumeTiming();
  }
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ImportPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VipsthumbnailPlusExiftool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

const bool kRatio = register_ratio("BM_ImportPipeline/iterations:2/real_time",
                                   "BM_VipsthumbnailPlusExiftool/iterations:2/real_time");

}  // namespace
}  // namespace lumvane::bench

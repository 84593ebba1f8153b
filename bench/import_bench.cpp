// The import of a shoot of 12-MP JPEGs and DNGs through the real pipeline,
// catalogue writer and thumbnail pools, from "import-started" until the import
// has ended, every photo has its quality row and the grid has every photo's
// thumbnail (its ".jpg" announced by "thumbnail-generated"); beside
// `vipsthumbnail --size 480` plus `exiftool -fast2` over the same files, each
// split over one process per core. Loupe previews are left out on both sides.
//
// The import itself announces only the first 60 photos (through the fast
// queue) and the raw fast previews its metadata reading wrote; the rest of
// the thumbnails come, as in the product, from the grid asking for them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_shoot.h"
#include "db/db_writer.h"
#include "db/open_db.h"
#include "db/shared_db.h"
#include "library/import/import_pipeline.h"
#include "ratio_report.h"
#include "thumbnails/preview_workers.h"

namespace lumvane::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kJpegCount = 200;
constexpr int kDngCount = 40;
constexpr int kPhotoCount = kJpegCount + kDngCount;

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

const BenchShoot& shoot() {
  static BenchShoot shoot("import-bench", kJpegCount, kDngCount);
  return shoot;
}

// The ".jpg" the grid finally shows, not the "_fast.jpg" that stands in first.
bool is_grid_thumbnail(const std::string& preview_path) { return !preview_path.ends_with("_fast.jpg"); }

// The photos whose grid thumbnail was announced, and the import's end.
class Announcements {
 public:
  thumbnails::PreviewEventSink sink() {
    return [this](const std::string& event, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mu_);
      if (event == "thumbnail-generated") {
        if (is_grid_thumbnail(payload["previewPath"].get<std::string>())) {
          thumbnailed_.insert(payload["filePath"].get<std::string>());
        }
        last_announcement_ = std::chrono::steady_clock::now();
      } else if (event == "import-complete" || event == "import-error") {
        ended_ = event;
      }
      cv_.notify_all();
    };
  }
  std::set<std::string> thumbnailed() {
    std::lock_guard lock(mu_);
    return thumbnailed_;
  }
  std::string ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }
  std::chrono::steady_clock::duration since_last_announcement() {
    std::lock_guard lock(mu_);
    return std::chrono::steady_clock::now() - last_announcement_;
  }
  void wait_a_little() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 20ms);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> thumbnailed_;
  std::string ended_;
  std::chrono::steady_clock::time_point last_announcement_ = std::chrono::steady_clock::now();
};

// The album's grid, scrolled through the shoot a page at a time as fast as
// the thumbnails come. A page is asked for only while little work waits in
// the two thumbnail queues: each holds at most 500 jobs, and a full HQ queue
// drops new work (a JPEG without an EXIF thumbnail goes there from the fast
// step), which would leave a photo unannounced. Like a tile still blank when
// it scrolls back into view, a photo without its thumbnail once the work has
// gone quiet is asked for again.
class Grid {
 public:
  Grid(const thumbnails::ThumbnailWorkers& thumbs, std::int64_t album_id, const std::vector<std::string>& photos)
      : thumbs_(thumbs), album_id_(album_id), photos_(photos) {}

  void scroll(Announcements& events) {
    const std::size_t waiting = thumbs_.fast_queue->waiting_jobs().size() + thumbs_.hq_queue->waiting_jobs().size();
    if (waiting > kMaxWaiting) return;
    if (next_ < photos_.size()) {
      const std::size_t end = std::min(photos_.size(), next_ + kPage);
      ask({photos_.begin() + next_, photos_.begin() + end});
      next_ = end;
      return;
    }
    if (waiting > 0 || events.since_last_announcement() < kQuiet) return;
    const std::set<std::string> done = events.thumbnailed();
    std::vector<std::string> blank;
    for (const std::string& p : photos_) {
      if (!done.contains(p) && blank.size() < kPage) blank.push_back(p);
    }
    ask(blank);
  }

 private:
  static constexpr std::size_t kPage = 100;
  static constexpr std::size_t kMaxWaiting = 200;
  static constexpr auto kQuiet = 2s;

  void ask(const std::vector<std::string>& paths) {
    thumbnails::enqueue_thumbnail_batch(*thumbs_.fast_queue, album_id_, paths);
  }

  const thumbnails::ThumbnailWorkers& thumbs_;
  const std::int64_t album_id_;
  const std::vector<std::string>& photos_;
  std::size_t next_ = 0;
};

std::int64_t count_quality_rows(const db::SharedDb& db) {
  auto n = db::with_conn(db, [](db::Connection& c) { return c.query_int64("SELECT COUNT(*) FROM photo_quality"); });
  return n ? *n : -1;
}

void BM_ImportPipeline(benchmark::State& state) {
  const BenchShoot& shoot = bench::shoot();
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
    Grid grid(*thumbs, album, shoot.photos);
    // A photo whose thumbnail never comes must not hang the run.
    const auto give_up = std::chrono::steady_clock::now() + 10min;
    while (events.ended().empty() || !registry.wait_until_idle(0ms) ||
           events.thumbnailed().size() < shoot.photos.size()) {
      if (std::chrono::steady_clock::now() > give_up) {
        registry.shutdown();
        state.SkipWithError(("only " + std::to_string(events.thumbnailed().size()) + " of " +
                             std::to_string(shoot.photos.size()) + " thumbnails announced after 10 min")
                                .c_str());
        return;
      }
      grid.scroll(events);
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

void BM_ImportByVipsthumbnailPlusExiftool(benchmark::State& state) {
  bench_reference_tools(state, bench::shoot(), cores(), {{"exiftool", "-fast2", "-q"}});
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ImportPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ImportByVipsthumbnailPlusExiftool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

const bool kRatio = register_ratio("BM_ImportPipeline/iterations:2/real_time",
                                   "BM_ImportByVipsthumbnailPlusExiftool/iterations:2/real_time");

}  // namespace
}  // namespace lumvane::bench

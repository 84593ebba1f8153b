// The import of a shoot of 500 12-MP JPEGs and 100 DNGs through the real
// pipeline, catalogue writer and thumbnail pools, from "import-started" until
// every photo has its quality row and its "thumbnail-generated" event; beside
// `vipsthumbnail --size 480` plus `exiftool -fast2` over the same files, each
// split over one process per core. Loupe previews are left out on both sides.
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

constexpr int kJpegCount = 500;
constexpr int kDngCount = 100;
constexpr int kPhotoCount = kJpegCount + kDngCount;

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

const BenchShoot& shoot() {
  static BenchShoot shoot("import-bench", kJpegCount, kDngCount);
  return shoot;
}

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
    // The grid asks for the thumbnails of the photos it shows, a page at a
    // time, as the front-end does while the import runs.
    std::size_t asked = 0;
    // A photo whose thumbnail is never announced must not hang the run.
    const auto give_up = std::chrono::steady_clock::now() + 10min;
    while (events.ended().empty() || !registry.wait_until_idle(0ms) ||
           events.announced().size() < shoot.photos.size()) {
      if (std::chrono::steady_clock::now() > give_up) {
        registry.shutdown();
        state.SkipWithError(("only " + std::to_string(events.announced().size()) + " of " +
                             std::to_string(shoot.photos.size()) + " thumbnails announced after 10 min")
                                .c_str());
        return;
      }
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
  bench_reference_tools(state, bench::shoot(), cores(), {{"exiftool", "-fast2", "-q"}});
  state.counters["photos_per_s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ImportPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VipsthumbnailPlusExiftool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

const bool kRatio = register_ratio("BM_ImportPipeline/iterations:2/real_time",
                                   "BM_VipsthumbnailPlusExiftool/iterations:2/real_time");

}  // namespace
}  // namespace lumvane::bench

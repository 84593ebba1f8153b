// list_photos of a 100,000-photo album with the front-end's limit of 100000:
// the query, the mapping, the view-preview probes and the JSON text the host
// sends, with the peak resident memory the call adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "db/open_db.h"
#include "library/photo_listing.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::library {
namespace {

constexpr int kPhotos = 100'000;

void exec_or_abort(const db::SharedDb& db, const std::string& sql) {
  auto s = with_conn(db, [&](db::Connection& conn) { return conn.execute_batch(sql); });
  if (!s) throw std::runtime_error(s.error().text());
}

// Every photo indexed with metadata; one in ten with a quality warning, one
// in five with a face, one in two with a view preview on disk.
void seed_album(const db::SharedDb& db, const std::filesystem::path& previews) {
  exec_or_abort(db,
                "INSERT INTO users (id, display_name, email) VALUES (1, 'Ann', 'ann@example.com');"
                "INSERT INTO albums (id, user_id, name, root_path, photography_type) "
                "VALUES (1, 1, 'Big', '/photos/big', 'weddings');"
                "BEGIN;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(kPhotos) +
                    ") INSERT INTO photos (id, album_id, file_path, file_name, file_size, format, status, "
                    "preview_path, indexed_at) SELECT i, 1, '/photos/big/IMG_' || i || '.CR3', 'IMG_' || i || "
                    "'.CR3', 25000000 + i, 'cr3', 'indexed', '/data/previews/1/' || hex(randomblob(32)) || "
                    "'.jpg', '2024-06-01 12:00:00' FROM n;"
                    "INSERT INTO photo_metadata (photo_id, capture_time, camera_make, camera_model, lens, "
                    "orientation, width, height, iso, aperture, shutter_speed, focal_length) SELECT id, "
                    "'2024-06-01 12:00:00', 'Canon', 'EOS R5', 'RF24-70mm F2.8 L IS USM', 1, 8192, 5464, 400, "
                    "2.8, '1/250', 50 FROM photos;"
                    "INSERT INTO photo_quality (photo_id, is_blurry) SELECT id, id % 10 = 0 FROM photos;"
                    "INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json) "
                    "SELECT id, 1, 0, '[0,0,1,1]' FROM photos WHERE id % 5 = 0;"
                    "COMMIT;");
  // Photo i has id i and the path the seed gave it.
  for (int id = 2; id <= kPhotos; id += 2) {
    const auto view = thumbnails::preview_view_path(previews, 1, "/photos/big/IMG_" + std::to_string(id) + ".CR3");
    std::filesystem::create_directories(view.parent_path());
    std::ofstream(view) << "j";
  }
}

std::int64_t peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

std::int64_t current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

// Lets the next VmHWM read show the peak from here on.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_ListPhotos100k(benchmark::State& state) {
  testing::TempDir dir;
  auto db = db::open_db(dir.path());
  if (!db) {
    state.SkipWithError(db.error().text().c_str());
    return;
  }
  const auto previews = dir / "previews";
  seed_album(*db, previews);
  const ListPhotosRequest request{1, kMaxPhotoPageSize, std::nullopt, std::nullopt};

  std::int64_t added_kib = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::int64_t before = current_rss_kib();
    reset_peak_rss();
    auto text = list_photos(*db, previews, 1, request);
    if (!text || text->size() < kPhotos) {
      state.SkipWithError("list_photos failed");
      return;
    }
    bytes = text->size();
    added_kib = std::max(added_kib, peak_rss_kib() - before);
  }
  state.counters["peak_added_MB"] = static_cast<double>(added_kib) / 1024.0;
  state.counters["json_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ListPhotos100k)->Unit(benchmark::kMillisecond)->Iterations(5);



}  // namespace
}  // namespace lumvane::library

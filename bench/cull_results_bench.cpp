// Listing the results of a 10,000-photo cull run as the front-end asks for
// them (the goal is under 100 ms a call).
#include <benchmark/benchmark.h>

#include <string>

#include "cull/results/cull_result_commands.h"
#include "db/catalogue_fixture.h"

namespace lumvane::cull {
namespace {

constexpr int kPhotos = 10000;

void BM_ListCullResults10k(benchmark::State& state) {
  db::testing_fixture::Catalogue cat;
  const std::int64_t user = cat.add_user();
  const std::int64_t album = cat.add_album(user);
  // The completed run that every result row points to.
  const std::int64_t run = cat.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, 'completed')", {album});
  // One transaction around all 10,000 photos, each with a 'selected' result row, a quality row and
  // one face row, so the listing reads filled tables.
  cat.exec("BEGIN");
  for (int i = 0; i < kPhotos; ++i) {
    const std::int64_t photo = cat.add_photo(album, "/shoot/IMG_" + std::to_string(i) + ".CR3");
    cat.insert(
        "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label, label_reason, "
        "confidence_band, scores_json, ai_rating, ai_color) VALUES (?1, ?2, ?3, "
        "(SELECT id FROM cull_tags WHERE key = 'selected'), 'selected', 'best_in_group', 'high', "
        "'{\"overall\":0.81,\"sharpness\":0.7,\"exposure\":0.5,\"faces\":2}', 4, 'Green')",
        {photo, run, album});
    cat.insert("INSERT INTO photo_quality (photo_id, sharpness_score) VALUES (?1, 120.5)", {photo});
    cat.insert(
        "INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json, sharpness_score) "
        "VALUES (?1, ?2, 0, '[0,0,10,10]', 80.0)",
        {photo, album});
  }
  cat.exec("COMMIT");
  // Only list_cull_results is timed; an error or a row count other than 10,000 marks the run as
  // skipped.
  for (auto _ : state) {
    auto rows = list_cull_results(cat.db(), user, run);
    if (!rows || rows->size() != kPhotos) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ListCullResults10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumvane::cull

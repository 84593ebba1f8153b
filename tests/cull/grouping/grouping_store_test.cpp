/*
 * Checks write_scene_groups and load_grouping_stats against a test catalogue. The checks cover the
 * stored group, rank and reason columns, the run's summary JSON and log line, near-duplicate pairs
 * and groups, batching and partial failure, catalogue access while work runs, and a stop request.
 * GroupingRun makes an album, a cull run and the scene model id. photo() inserts a photo with an
 * optional capture time and its embedding. group() reloads the embeddings and writes the groups
 * for that run.
 */
#include "cull/grouping/grouping_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <set>
#include <thread>

#include "base/debug_log.h"
#include "cull/features/feature_store_writes.h"
#include "db/catalogue_fixture.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;

// A unit embedding at `degrees` in the plane of its first two axes.
std::vector<float> at_angle(double degrees) {
  // Converts degrees to radians. Two such vectors have similarity cos(difference), so 3° apart
  // gives about 0.9986, a distance near 0.0014.
  const double r = degrees * 3.14159265358979323846 / 180.0;
  return {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))};
}

// An album with one cull run; photos get the ids the test names.
struct GroupingRun {
  // Members are initialised in declaration order, so cat exists before album, run and scene use
  // it.
  Catalogue cat;
  std::int64_t album = cat.add_album();
  std::int64_t run = cat.insert("INSERT INTO cull_runs (album_id) VALUES (?1)", {album});
  std::int64_t scene = cat.model_id("scene");

  // The file path and name come from the id. A photo_metadata row is inserted only when a capture
  // time is given.
  void photo(std::int64_t id, std::vector<float> embedding, std::optional<std::string> capture_time = std::nullopt,
             const std::string& status = "indexed") {
    cat.insert("INSERT INTO photos (id, album_id, file_path, file_name, status) VALUES (?1, ?2, ?3, ?3, ?4)",
               {id, album, "p" + std::to_string(id) + ".jpg", status});
    if (capture_time) {
      cat.insert("INSERT INTO photo_metadata (photo_id, capture_time) VALUES (?1, ?2)", {id, *capture_time});
    }
    auto s = db::with_conn(cat.db(), [&](db::Connection& c) {
      return upsert_scene_embedding(c, id, album, scene, embedding, true);
    });
    // An ASSERT inside a helper returns from the helper only; the calling test carries on but is
    // marked failed.
    ASSERT_TRUE(s) << s.error().text();
  }

  std::vector<SceneEmbeddingRow> embeddings() {
    auto rows = load_scene_embeddings(cat.db(), album, scene);
    EXPECT_TRUE(rows) << rows.error().text();
    // A failed load is recorded and gives an empty list, which group() then writes.
    return rows ? std::move(rows).value() : std::vector<SceneEmbeddingRow>{};
  }

  db::DbStatus group(float threshold = 0.1f, const GroupingControl& control = {}) {
    return write_scene_groups(cat.db(), run, album, embeddings(), scene, threshold, std::nullopt, control);
  }
};

// Looks for an exact message anywhere in the debug log collected so far.
bool has_log_line(const std::string& line) {
  for (const auto& e : base::get_debug_logs()) {
    if (e.message == line) return true;
  }
  return false;
}

// Photos 1 and 2 are 3° apart and join. Photo 3 is 60° away, a distance of 0.5, and stays alone.
// Only photo 2 has a sharpness score, so it ranks first. The group is named after photo 1, the
// earliest capture. The combined id equals the scene id while no person group is set.
TEST(GroupingStore, StoresGroupsRanksSummaryAndLogsTheCounts) {
  GroupingRun g;
  g.photo(1, at_angle(0), "2024-05-01 10:00:00");
  g.photo(2, at_angle(3), "2024-05-01 10:00:01");
  g.photo(3, at_angle(60), "2024-05-01 10:00:02");
  g.cat.exec("INSERT INTO photo_quality (photo_id, sharpness_score) VALUES (2, 300.0)");

  ASSERT_TRUE(g.group());

  EXPECT_EQ(g.cat.rows("SELECT photo_id, cull_run_id = " + std::to_string(g.run) +
                       ", album_id, group_scene_id, group_person_id, group_combined_id, group_rank "
                       "FROM photo_cull_groups ORDER BY photo_id"),
            (std::vector<std::string>{"1|1|" + std::to_string(g.album) + "|scene_1|NULL|scene_1|2|",
                                      "2|1|" + std::to_string(g.album) + "|scene_1|NULL|scene_1|1|",
                                      "3|1|" + std::to_string(g.album) + "|scene_3|NULL|scene_3|1|"}));
  // The threshold is the float 0.1f widened to double. Two groups, one of them a singleton, and a
  // largest group of 2 match the groups above.
  EXPECT_EQ(g.cat.value("SELECT grouping_config_json FROM cull_runs"),
            "{\"distance_threshold\":0.10000000149011612,\"largest_group\":2,\"n_groups\":2,\"n_photos\":3,"
            "\"n_singletons\":1}");
  EXPECT_EQ(g.cat.value("SELECT updated_at IS NOT NULL FROM cull_runs"), "1");
  EXPECT_TRUE(has_log_line(
      "[cull] grouping dinov2 complete_linkage dist_thr=0.100 n=3 groups=2 largest=2 singletons=1"));
}

TEST(GroupingStore, GroupIdComesFromTheEarliestPhotoAndMissingCaptureTimeSortsFirst) {
  GroupingRun g;
  g.photo(1, at_angle(0), "2024-05-01 10:00:00");
  // A photo with no capture time sorts before photo 1, so the group is named scene_2.
  g.photo(2, at_angle(1));  // no capture time: first in time order
  ASSERT_TRUE(g.group());
  EXPECT_EQ(g.cat.rows("SELECT DISTINCT group_scene_id FROM photo_cull_groups"), std::vector<std::string>{"scene_2|"});
}

// Photo 1 has two faces, so its means are (0.5+1.0)/2 = 0.75 and (100+50)/2 = 75, and one closed
// pair of eyes sets the flag. 'PERSON' and 'person' both count as persons, while 'Dog' and 'cup'
// count as other objects. Photo 2 has no quality row: sharpness reads 0 and the optional scores
// are empty. The pending photo 3 is left out of the statistics.
TEST(GroupingStore, ReadsEachIndexedPhotosStatistics) {
  GroupingRun g;
  g.photo(1, at_angle(0));
  g.photo(2, at_angle(0));
  g.photo(3, at_angle(0), std::nullopt, "pending");
  g.cat.exec(
      "INSERT INTO photo_quality (photo_id, sharpness_score, exposure_score, black_score, white_score) "
      "VALUES (1, 150.0, 0.5, 0.25, NULL);"
      "INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json, det_score, sharpness_score, eyes_closed) "
      "VALUES (1, 1, 0, '[]', 0.5, 100.0, 0), (1, 1, 1, '[]', 1.0, 50.0, 1);"
      "INSERT INTO photo_objects (photo_id, album_id, obj_idx, class_name, bbox_json) "
      "VALUES (1, 1, 0, 'PERSON', '[]'), (1, 1, 1, 'person', '[]'), (1, 1, 2, 'Dog', '[]'), (2, 1, 0, 'cup', '[]');");
  auto stats = db::with_conn(g.cat.db(), [&](db::Connection& c) { return load_grouping_stats(c, g.album); });
  ASSERT_TRUE(stats) << stats.error().text();
  std::vector<std::string> got;
  for (const GroupingStatsRow& s : *stats) {
    got.push_back(std::to_string(s.photo_id) + " sharp=" + std::to_string(s.sharpness) +
                  " faces=" + std::to_string(s.face_count) + " det=" + std::to_string(s.mean_det_score) +
                  " fsharp=" + std::to_string(s.mean_face_sharpness) + " closed=" + std::to_string(s.has_closed_eyes) +
                  " persons=" + std::to_string(s.person_objects) + " others=" + std::to_string(s.other_objects) +
                  " exp=" + (s.exposure_score ? std::to_string(*s.exposure_score) : "none") +
                  " black=" + (s.black_score ? std::to_string(*s.black_score) : "none") +
                  " white=" + (s.white_score ? std::to_string(*s.white_score) : "none"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "1 sharp=150.000000 faces=2 det=0.750000 fsharp=75.000000 closed=1 persons=2 others=1 "
                     "exp=0.500000 black=0.250000 white=none",
                     "2 sharp=0.000000 faces=0 det=0.000000 fsharp=0.000000 closed=0 persons=0 others=1 "
                     "exp=none black=none white=none"}));

  // Photo 3 is not indexed: it has no statistics, yet it is grouped.
  ASSERT_TRUE(g.group());
  // Only photo 3, having no statistics row, scores 0.0 overall. Photo 2's row, even with zero
  // sharpness, scores above it, so photo 3 ranks last of the three.
  EXPECT_EQ(g.cat.value("SELECT COUNT(*) FROM photo_cull_groups WHERE group_reason_json LIKE '%\"overall\":0.0,%'"),
            "1");
  EXPECT_EQ(g.cat.value("SELECT group_rank FROM photo_cull_groups WHERE photo_id = 3"), "3");
}

// 9, 5 and 7 are 2° apart in turn, so cos 2° is about 0.9994 and cos 4° about 0.9976, all at least
// 0.97. Pair rows hold the smaller id first. The duplicate group is named after its lowest id, the
// canonical photo. Each member's similarity is measured to the canonical photo, which is why 22
// stores cos 20° ≈ 0.9397. The canonical photo stores its highest pair value.
TEST(GroupingStore, NearDuplicatesFormOneGroupAroundTheLowestId) {
  GroupingRun g;
  // Capture order 9, 5, 7; all within 0.97 of one another.
  g.photo(9, at_angle(0), "2024-05-01 10:00:00");
  g.photo(5, at_angle(2), "2024-05-01 10:00:01");
  g.photo(7, at_angle(4), "2024-05-01 10:00:02");
  // 20 ~ 21 and 21 ~ 22, but 20 and 22 are further apart: one group still.
  g.photo(20, at_angle(90), "2024-05-01 11:00:00");
  g.photo(21, at_angle(100), "2024-05-01 11:00:01");
  g.photo(22, at_angle(110), "2024-05-01 11:00:02");
  g.photo(30, at_angle(200), "2024-05-01 12:00:00");
  ASSERT_TRUE(g.group());

  EXPECT_EQ(g.cat.rows("SELECT photo_id_a, photo_id_b, model_registry_id = " + std::to_string(g.scene) +
                       " FROM photo_duplicate_pairs ORDER BY id"),
            (std::vector<std::string>{"5|9|1|", "7|9|1|", "5|7|1|", "20|21|1|", "21|22|1|"}));
  EXPECT_EQ(g.cat.rows("SELECT photo_id, canonical_photo_id, duplicate_group_id, printf('%.4f', similarity) "
                       "FROM photo_duplicates ORDER BY photo_id"),
            (std::vector<std::string>{"5|5|dup_5|0.9994|", "7|5|dup_5|0.9994|", "9|5|dup_5|0.9994|",
                                      "20|20|dup_20|0.9848|", "21|20|dup_20|0.9848|", "22|20|dup_20|0.9397|"}));
}

// Photo 2's similarity to photo 1 is 0.97f·1 + 0.2431·0, exactly 0.97f, so the near-duplicate cut
// is inclusive. Photo 4 scores 0.9699, below it. The 0.01 threshold keeps these photos in separate
// scene groups.
TEST(GroupingStore, NearDuplicateBoundaryIsTheFloatValueOfPoint97) {
  GroupingRun g;
  g.photo(1, {1.0f, 0.0f});
  g.photo(2, {0.97f, 0.2431f});    // similarity exactly 0.97f
  g.photo(3, {0.0f, 1.0f});
  g.photo(4, {0.9699f, 0.0f, 0.2435f});  // 0.9699 to photo 1: not a duplicate
  ASSERT_TRUE(g.group(0.01f));
  // Stored as the 32-bit value widened, a little above 0.97.
  EXPECT_EQ(g.cat.rows("SELECT photo_id_a, photo_id_b, similarity > 0.97 AND similarity < 0.9700001 "
                       "FROM photo_duplicate_pairs"),
            (std::vector<std::string>{"1|2|1|"}));
}

TEST(GroupingStore, ARerunReplacesGroupColumnsButKeepsThePersonGroup) {
  GroupingRun g;
  g.photo(1, at_angle(0));
  // 50° apart is a distance of 1 − cos 50° ≈ 0.357: apart at 0.1, together at 0.5.
  g.photo(2, at_angle(50));
  ASSERT_TRUE(g.group());
  // Simulates a person group and a stale rank. After the rerun, group_person_id survives while the
  // rank is recomputed.
  g.cat.exec("UPDATE photo_cull_groups SET group_person_id = 'p0', group_rank = 9 WHERE photo_id = 1");
  ASSERT_TRUE(g.group(0.5f));  // now one group
  EXPECT_EQ(g.cat.rows("SELECT photo_id, group_scene_id, group_person_id, group_rank FROM photo_cull_groups "
                       "ORDER BY photo_id"),
            (std::vector<std::string>{"1|scene_1|p0|1|", "2|scene_1|NULL|2|"}));
}

TEST(GroupingStore, AFailureKeepsTheBatchesWrittenBeforeItAndNothingOfItsOwn) {
  GroupingRun g;
  g.photo(1, at_angle(0));
  g.photo(2, at_angle(1));
  g.photo(3, at_angle(1.5));
  // The trigger makes the duplicate row for photo 3 fail with the message 'refused', which comes
  // back prefixed with "sqlite: ".
  g.cat.exec("CREATE TRIGGER refuse BEFORE INSERT ON photo_duplicates WHEN NEW.photo_id = 3 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // The third GroupingControl field puts two photos in each batch, so photos 1 and 2 commit before
  // photo 3's batch fails. The group rows and all three pair rows are already written by then.
  auto s = g.group(0.1f, GroupingControl{{}, {}, 2});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "sqlite: refused");
  EXPECT_EQ(g.cat.value("SELECT COUNT(*) FROM photo_cull_groups"), "3");
  EXPECT_EQ(g.cat.value("SELECT COUNT(*) FROM photo_duplicate_pairs"), "3");
  // Photos 1 and 2 went in the first batch; the batch of photo 3 left nothing.
  EXPECT_EQ(g.cat.rows("SELECT photo_id FROM photo_duplicates ORDER BY photo_id"),
            (std::vector<std::string>{"1|", "2|"}));
}

// A burst of near-identical frames gives a pair row for every two of them.
// The rows go in short transactions, and whoever waits for the catalogue
// meanwhile gets it between two: a reader sees the pairs arrive part by part.
TEST(GroupingStore, ABurstIsWrittenInBatchesThatLetOtherUsersIn) {
  GroupingRun g;
  // Adjacent frames are 0.01° apart, so the widest pair is 1.19° and every one of the 120·119/2 =
  // 7140 pairs is a near duplicate.
  constexpr std::int64_t kFrames = 120;
  for (std::int64_t id = 1; id <= kFrames; ++id) g.photo(id, at_angle(static_cast<double>(id) * 0.01));
  const std::int64_t all_pairs = kFrames * (kFrames - 1) / 2;
  std::atomic<bool> done{false};
  std::set<std::int64_t> seen;
  // Polls the pair count about every 300 µs and keeps each distinct count it reads.
  std::thread reader([&] {
    while (!done) {
      auto n = db::with_conn(g.cat.db(), [](db::Connection& c) {
        return c.query_int64("SELECT COUNT(*) FROM photo_duplicate_pairs");
      });
      if (n) seen.insert(*n);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  // Batches of 16 photos, written while the reader polls.
  auto s = g.group(0.1f, GroupingControl{{}, {}, 16});
  done = true;
  reader.join();
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(g.cat.value("SELECT COUNT(*) FROM photo_duplicate_pairs"), std::to_string(all_pairs));
  // Counts the distinct in-between totals; more than ten shows the reader was let in between many
  // commits, not only at the start and end.
  const auto partial = std::count_if(seen.begin(), seen.end(), [&](std::int64_t n) { return n > 0 && n < all_pairs; });
  EXPECT_GT(partial, 10) << "the reader got in between batches";
}

TEST(GroupingStore, TheCatalogueStaysFreeWhileThePairsAreMeasured) {
  GroupingRun g;
  for (std::int64_t id = 1; id <= 70; ++id) g.photo(id, at_angle(static_cast<double>(id)));
  bool reader_done = false;
  // The progress callback runs while pairs are measured. Its first call reads the catalogue from
  // another thread and waits up to 10 s, which would time out if grouping held the catalogue
  // during this phase. reader_done limits this to the first call.
  GroupingControl control{{}, [&](std::size_t, std::size_t) {
                            if (reader_done) return;
                            // Another thread reads the catalogue while the pass runs.
                            auto reader = std::async(std::launch::async, [&] {
                              return db::with_conn(g.cat.db(), [](db::Connection& c) {
                                return c.query_int64("SELECT COUNT(*) FROM photos");
                              });
                            });
                            // This ASSERT returns from the callback only, and the test still
                            // fails.
                            ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
                            EXPECT_EQ(*reader.get(), 70);
                            reader_done = true;
                          }};
  ASSERT_TRUE(g.group(0.1f, control));
  EXPECT_TRUE(reader_done);
}

TEST(GroupingStore, AStopWritesNothing) {
  GroupingRun g;
  g.photo(1, at_angle(0));
  g.photo(2, at_angle(1));
  std::stop_source stop;
  // The stop is requested before grouping starts, so the call fails with "grouping stopped" and
  // writes no group rows.
  stop.request_stop();
  auto s = g.group(0.1f, GroupingControl{stop.get_token(), {}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "grouping stopped");
  EXPECT_EQ(g.cat.value("SELECT COUNT(*) FROM photo_cull_groups"), "0");
}

}  // namespace
}  // namespace lumvane::cull

/*
 * Tests write_cull_results, which scores each indexed photo of an album for one run, writes its
 * photo_cull_results rows, and stores the scoring configuration on the run. ScoringFixture creates
 * the album and a 'running' run whose updated_at is set in the past, so a refresh of the run row
 * can be seen. Its helpers add the quality, group and face rows that scoring reads. results()
 * reads the written rows back in insert order, with tag ids resolved to keys. The tests cover
 * capture-time order, labels and reasons, exposure analysis, rescoring that keeps user values, a
 * failing batch that changes nothing, and failures that happen before any row is written.
 */
#include "cull/results/cull_results_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cull/results/user_overrides.h"
#include "db/catalogue_fixture.h"
#include "db/cull_tags.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;

struct ScoringFixture {
  Catalogue cat;
  std::int64_t album = cat.add_album();
  // The fixed past timestamp lets tests confirm that scoring refreshed updated_at.
  std::int64_t run = cat.insert("INSERT INTO cull_runs (album_id, status, updated_at) "
                                "VALUES (?1, 'running', '2000-01-01 00:00:00')",
                                {album});

  std::int64_t photo(const std::string& name, std::optional<std::string> capture_time) {
    return cat.add_photo(album, "/photos/shoot/" + name, "indexed", std::move(capture_time));
  }
  // INSERT OR REPLACE lets a later call replace a photo's quality row, which is how tests lower
  // sharpness before scoring again.
  void quality(std::int64_t photo_id, bool corrupted, bool blurry, std::optional<double> sharpness,
               std::optional<double> exposure = std::nullopt, std::optional<double> black = std::nullopt,
               std::optional<double> white = std::nullopt) {
    cat.insert(
        "INSERT OR REPLACE INTO photo_quality (photo_id, is_corrupted, is_blurry, sharpness_score, exposure_score, "
        "black_score, white_score) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {photo_id, corrupted, blurry, sharpness, exposure, black, white});
  }
  // run_id is a parameter so rows of another run can be added. Every group row uses scene id 'g1'.
  void group(std::int64_t photo_id, std::int64_t run_id, std::optional<std::int64_t> rank) {
    cat.insert(
        "INSERT INTO photo_cull_groups (photo_id, cull_run_id, album_id, group_scene_id, group_rank) "
        "VALUES (?1, ?2, ?3, 'g1', ?4)",
        {photo_id, run_id, album, rank});
  }
  void face(std::int64_t photo_id, int face_idx, bool eyes_closed) {
    cat.insert(
        "INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json, eyes_closed) VALUES (?1, ?2, ?3, '[]', ?4)",
        {photo_id, album, face_idx, eyes_closed});
  }

  // Without a sensitivity, exposure analysis is off, and the stored configuration says so with
  // enableExposureAnalysis false.
  db::DbStatus score(std::optional<ExposureSensitivity> sensitivity = std::nullopt,
                     const std::string& type = "wedding") {
    return write_cull_results(cat.db(), run, album, type, sensitivity);
  }

  // One line per result row in write order: photo, album, label and reason
  // by tag key, the automatic columns, then the user's.
  std::vector<std::string> results() {
    // The inner join on the label tag drops rows whose label id matches no tag. The LEFT JOIN
    // keeps rows without a reason tag. Each returned row joins its columns with '|' and ends with
    // a trailing '|'.
    return cat.rows(
        "SELECT r.photo_id, r.album_id, lt.key, rt.key, r.label, r.label_reason, r.confidence_band, r.scores_json, "
        "r.has_closed_eyes, r.ai_rating, r.ai_color, r.user_rating, r.user_label, r.user_color, r.user_flag "
        "FROM photo_cull_results r JOIN cull_tags lt ON lt.id = r.label_tag_id "
        "LEFT JOIN cull_tags rt ON rt.id = r.reason_tag_id ORDER BY r.rowid");
  }
  std::string run_row() { return cat.rows("SELECT scoring_config_json, updated_at FROM cull_runs").at(0); }
};

std::string n(std::int64_t id) { return std::to_string(id); }

// The pending photo is skipped, so no rows are written. The configuration is still stored, and
// updated_at moves off its 2000 value.
TEST(WriteCullResults, AnAlbumWithoutIndexedPhotosOnlyStoresTheConfiguration) {
  ScoringFixture f;
  f.cat.add_photo(f.album, "/photos/shoot/pending.jpg", "pending");
  ASSERT_TRUE(f.score());
  EXPECT_TRUE(f.results().empty());
  const std::string run_row = f.run_row();
  EXPECT_EQ(run_row.substr(0, run_row.find('|')), R"({"enableExposureAnalysis":false})");
  EXPECT_NE(run_row.substr(run_row.find('|') + 1), "2000-01-01 00:00:00|");
}

// A NULL capture time sorts first, then the others follow by time, and the invalid photo is not
// scored. Expected outcomes: with no quality row, a photo reads as sharpness 0.0 and is rejected.
// A corrupted photo's scores carry no rank. One closed-eyed face on a rank-1 photo sends it to
// review with rating 3. Rank 2 with blur is rejected. Rank 1 that is sharp is selected with 5 and
// Green.
TEST(WriteCullResults, ScoresEveryIndexedPhotoInCaptureOrderFromItsRowsOfThisRun) {
  ScoringFixture f;
  const std::int64_t sharp_eyes = f.photo("sharp_eyes.jpg", "2024:05:01 10:00:02");
  const std::int64_t late = f.photo("late.jpg", "2024:05:01 10:00:09");
  const std::int64_t no_quality = f.photo("no_quality.jpg", std::nullopt);
  const std::int64_t corrupted = f.photo("corrupted.jpg", "2024:05:01 10:00:01");
  const std::int64_t blurred = f.photo("blurred.jpg", "2024:05:01 10:00:03");
  f.cat.add_photo(f.album, "/photos/shoot/invalid.jpg", "invalid");
  const std::int64_t other_run =
      f.cat.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, 'completed')", {f.album});

  f.quality(sharp_eyes, false, false, 91.5);
  f.face(sharp_eyes, 0, false);
  f.face(sharp_eyes, 1, true);
  f.group(sharp_eyes, f.run, 1);
  // Rank 3 belongs to another run; this run's row has no rank: both count as 1.
  f.quality(late, false, false, 60.0);
  f.group(late, other_run, 3);
  f.group(late, f.run, std::nullopt);
  f.quality(corrupted, true, true, 5.0);
  f.group(corrupted, f.run, 4);
  f.quality(blurred, false, true, 30.25);
  f.group(blurred, f.run, 2);
  f.face(blurred, 0, false);

  ASSERT_TRUE(f.score());
  const std::string a = "|" + n(f.album) + "|";
  EXPECT_EQ(f.results(), (std::vector<std::string>{
                             n(no_quality) + a + R"(rejected|low_quality|rejected|low_quality|medium|)"
                                                 R"({"rank":1,"sharp":0.0}|0|1|Red|NULL|NULL|NULL|NULL|)",
                             n(corrupted) + a + R"(rejected|corrupted|rejected|corrupted|high|{"sharp":5.0}|)"
                                                R"(0|1|Red|NULL|NULL|NULL|NULL|)",
                             n(sharp_eyes) + a + R"(review|closed_eyes_in_top_group|review|closed_eyes_in_top_group|)"
                                                 R"(medium|{"closed_eyes":true,"rank":1,"sharp":91.5}|)"
                                                 R"(1|3|Blue|NULL|NULL|NULL|NULL|)",
                             n(blurred) + a + R"(rejected|blur_low_rank|rejected|blur_low_rank|medium|)"
                                              R"({"rank":2,"sharp":30.25}|0|1|Red|NULL|NULL|NULL|NULL|)",
                             n(late) + a + R"(selected|top_of_group|selected|top_of_group|high|)"
                                           R"({"rank":1,"sharp":60.0}|0|5|Green|NULL|NULL|NULL|NULL|)",
                         }));
}

// Balanced stores the over cut 0.72, the under cut 0.28 and the clip ratio 0.15. An exposure of
// 0.75 is above 0.72, so it reads "over", and 0.1 is below 0.28, so it reads "under". bright_top
// has no group row and so counts as rank 1, which sends it to review.
TEST(WriteCullResults, ExposureAnalysisJudgesByTheRunsLevelAndStoresItsConfiguration) {
  ScoringFixture f;
  const std::int64_t bright_top = f.photo("bright_top.jpg", "1");
  const std::int64_t bright_low = f.photo("bright_low.jpg", "2");
  const std::int64_t dark_low = f.photo("dark_low.jpg", "3");
  f.quality(bright_top, false, false, 85.0, 0.75, 0.0, 0.2);
  f.quality(bright_low, false, false, 38.0, 0.75, 0.0, 0.2);  // over, yet passes the strict test
  f.quality(dark_low, false, false, 38.0, 0.1, 0.3, 0.0);     // under, and fails it
  f.group(bright_low, f.run, 2);
  f.group(dark_low, f.run, 2);

  ASSERT_TRUE(f.score(ExposureSensitivity::Balanced));
  const std::string run_row = f.run_row();
  EXPECT_EQ(run_row.substr(0, run_row.find('|')),
            R"({"clipRatio":0.15,"enableExposureAnalysis":true,"exposureSensitivity":"balanced","overCut":0.72,)"
            R"("underCut":0.28})");
  const std::vector<std::string> rows = f.results();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[0].find(R"(|exposure_issue_in_top_group|medium|{"exposure":0.75,"exposure_issue":"over",)"
                         R"("exposure_sensitivity":"balanced","rank":1,"sharp":85.0}|0|3|Blue|)"),
            std::string::npos)
      << rows[0];
  EXPECT_NE(rows[1].find(R"(|best_available_or_borderline|low|{"exposure":0.75,"exposure_issue":"over",)"),
            std::string::npos)
      << rows[1];
  EXPECT_NE(rows[2].find(R"(|exposure_low_rank|medium|{"exposure":0.1,"exposure_issue":"under",)"), std::string::npos)
      << rows[2];

  // The same photos without exposure analysis carry no exposure keys.
  ASSERT_TRUE(f.score());
  EXPECT_NE(f.results()[0].find(R"(|top_of_group|high|{"rank":1,"sharp":85.0}|0|5|Green|)"), std::string::npos);
}

// Rescoring at sharpness 20 turns the AI columns to rejected with rating 1 and Red, while the
// user's rating, label and flag stay. The expected user colour Red goes with the user label
// 'rejected', since no colour was set directly.
TEST(WriteCullResults, ScoringAgainKeepsTheUsersRatingLabelColourAndFlag) {
  ScoringFixture f;
  const std::int64_t p = f.photo("a.jpg", "1");
  f.quality(p, false, false, 70.0);
  ASSERT_TRUE(f.score());
  // The three setters share one connection and stop at the first failure, returning that status.
  auto user = db::with_conn(f.cat.db(), [&](db::Connection& c) -> db::DbStatus {
    if (auto s = set_user_rating(c, p, f.run, 2); !s) return s;
    if (auto s = set_user_label(c, p, f.run, "rejected"); !s) return s;
    return set_user_flag(c, p, f.run, "picked");
  });
  ASSERT_TRUE(user) << user.error().text();

  f.quality(p, false, false, 20.0);
  ASSERT_TRUE(f.score());
  EXPECT_EQ(f.results(), (std::vector<std::string>{
                             n(p) + "|" + n(f.album) + R"(|rejected|low_quality|rejected|low_quality|medium|)"
                                                       R"({"rank":1,"sharp":20.0}|0|1|Red|2|rejected|Red|picked|)"}));
}

TEST(WriteCullResults, AFailingBatchLeavesTheRunsRowsAsTheyWere) {
  ScoringFixture f;
  // Enough photos for three batches; the first ones were scored before.
  const std::size_t count = 2 * kScoringBatchRows + 50;
  // A recursive CTE inserts all `count` photos in one statement, with paths 'p1' upward.
  f.cat.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(count) + ") INSERT INTO photos (album_id, file_path, file_name, status) " +
             "SELECT " + n(f.album) + ", 'p' || i, 'p' || i, 'indexed' FROM n");
  f.cat.exec("INSERT INTO photo_quality (photo_id, sharpness_score) SELECT id, 90.0 FROM photos");
  // Only the first 100 ids stay indexed, so the first scoring writes exactly 100 rows.
  f.cat.exec("UPDATE photos SET status = 'pending' WHERE id > 100");
  ASSERT_TRUE(f.score());
  const std::vector<std::string> before = f.results();
  ASSERT_EQ(before.size(), 100u);

  f.cat.exec("UPDATE photos SET status = 'indexed'");
  f.cat.exec("UPDATE photo_quality SET sharpness_score = 10.0");
  const std::int64_t last = std::stoll(f.cat.value("SELECT MAX(id) FROM photos"));
  // The trigger aborts only the insert of the highest-id photo's row. The expected result shows
  // that the rows the other batches of that call wrote do not remain, and the earlier 100 rows are
  // left as they were.
  f.cat.exec("CREATE TRIGGER fail_last BEFORE INSERT ON photo_cull_results WHEN NEW.photo_id = " + n(last) +
             " BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");

  db::DbStatus s = f.score();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "sqlite: disk trouble");
  EXPECT_EQ(f.results(), before);
}

// Reloading the tag ids after deleting 'low_quality' mimics a catalogue opened without that tag.
// Scoring then fails with no rows written, but the configuration is already stored. A rank of 2^40
// is rejected by its own message, also before any write.
TEST(WriteCullResults, AMissingTagOrAnOutOfRangeRankFailsBeforeAnyRowIsWritten) {
  {
    SCOPED_TRACE("missing tag");
    ScoringFixture f;
    f.quality(f.photo("good.jpg", "1"), false, false, 90.0);
    f.quality(f.photo("poor.jpg", "2"), false, false, 10.0);
    f.cat.exec("DELETE FROM cull_tags WHERE key = 'low_quality'");
    // As when the catalogue was opened without that tag.
    ASSERT_TRUE(db::with_conn(f.cat.db(), [](db::Connection& c) { return db::load_cull_tag_ids(c); }));
    db::DbStatus s = f.score(ExposureSensitivity::Low);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "sqlite: Query returned no rows");
    EXPECT_TRUE(f.results().empty());
    EXPECT_EQ(f.run_row().substr(0, 2), R"({")");  // the configuration is stored first
  }
  {
    SCOPED_TRACE("rank out of range");
    ScoringFixture f;
    const std::int64_t p = f.photo("a.jpg", "1");
    f.group(p, f.run, std::int64_t{1} << 40);
    db::DbStatus s = f.score();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "group rank 1099511627776 of photo " + n(p) + " is out of range");
    EXPECT_TRUE(f.results().empty());
  }
}

// An exception thrown inside with_conn leaves the catalogue lock poisoned, and every later scoring
// call returns that error instead of writing. The (void) cast discards the status that the throw
// never lets come back.
TEST(WriteCullResults, APoisonedCatalogueLockWritesNothing) {
  ScoringFixture f;
  f.photo("a.jpg", "1");
  EXPECT_THROW(
      (void)db::with_conn(f.cat.db(), [](db::Connection&) -> db::DbStatus { throw std::runtime_error("boom"); }),
      std::runtime_error);
  db::DbStatus s = f.score();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "database lock poisoned");
}

}  // namespace
}  // namespace lumvane::cull

/*
 * Tests the read side of cull results: per-photo result rows with their effective values, scene
 * groups with neighbour names, duplicate pairs and the run's debug summary. RunFixture builds a
 * catalogue with one album and one cull run, inserts result and group rows tied to that run, and
 * reads them back through load_cull_results and load_scene_groups on a connection from
 * db::with_conn. Table-driven cases build a fresh fixture inside the loop under SCOPED_TRACE, so
 * rows from one case never reach the next.
 */
#include "cull/results/cull_results_reads.h"

#include <gtest/gtest.h>

#include <string>

#include "db/catalogue_fixture.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;

// An album with a run in the given status.
struct RunFixture {
  Catalogue cat;
  // Members initialise in declaration order: album needs cat already built, and run, set in the
  // constructor, needs both, so cat must stay declared first.
  std::int64_t album = cat.add_album();
  std::int64_t run;

  // The status defaults to "completed" because reads of a run in any other status return no rows.
  explicit RunFixture(const std::string& status = "completed")
      : run(cat.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, ?2)", {album, status})) {}

  std::int64_t photo(const std::string& path) { return cat.add_photo(album, path); }

  // The label's tag id is found by its key in cull_tags, with the same ?4 bound as the label text;
  // a key missing from cull_tags leaves label_tag_id NULL.
  void result(std::int64_t photo, const std::string& label, int ai_rating, const std::string& ai_color,
              std::optional<std::string> scores = std::nullopt) {
    cat.insert(
        "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label, ai_rating, ai_color, "
        "scores_json) VALUES (?1, ?2, ?3, (SELECT id FROM cull_tags WHERE key = ?4), ?4, ?5, ?6, ?7)",
        {photo, run, album, label, ai_rating, ai_color, scores});
  }

  // A std::nullopt rank or reason binds as SQL NULL.
  void group(std::int64_t photo, const std::string& group_id, std::optional<int> rank,
             std::optional<std::string> reason) {
    cat.insert(
        "INSERT INTO photo_cull_groups (photo_id, cull_run_id, album_id, group_scene_id, group_rank, "
        "group_reason_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {photo, run, album, group_id, rank, reason});
  }

  // EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros only work in void functions;
  // on a failed load the empty vector makes the caller's size assertion fail as well.
  std::vector<CullResultRow> results() {
    auto rows = db::with_conn(cat.db(), [&](db::Connection& c) { return load_cull_results(c, run); });
    EXPECT_TRUE(rows) << rows.error().text();
    return rows ? *rows : std::vector<CullResultRow>{};
  }

  std::vector<SceneGroup> groups() {
    auto rows = db::with_conn(cat.db(), [&](db::Connection& c) { return load_scene_groups(c, run); });
    EXPECT_TRUE(rows) << rows.error().text();
    return rows ? *rows : std::vector<SceneGroup>{};
  }
};

// A user column replaces only its own AI counterpart. With AI values 5, review and Blue,
// user_rating 2 changes only the rating, and userFlag stays null until a flag is set.
TEST(CullResultsReads, EffectiveValuesAreChosenColumnByColumn) {
  struct Case {
    const char* name;
    const char* sql;  // user columns of the row
    const char* want;  // rating|label|color|aiRating|aiLabel|aiColor|userFlag
  };
  const Case cases[] = {
      {"user rating only", "user_rating = 2", "2|review|Blue|5|review|Blue|null"},
      {"user label after a rating", "user_rating = 5, user_label = 'rejected', user_color = 'Red'",
       "5|rejected|Red|5|review|Blue|null"},
      {"flag only", "user_flag = 'picked'", "5|review|Blue|5|review|Blue|\"picked\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.result(f.photo("/p/a.jpg"), "review", 5, "Blue");
    // No WHERE clause is needed because the fixture holds exactly one result row.
    f.cat.exec(std::string("UPDATE photo_cull_results SET ") + c.sql);
    auto rows = f.results();
    ASSERT_EQ(rows.size(), 1U);
    const auto j = to_json(rows[0]);
    // Numbers and the flag go through dump() so that a JSON null shows as "null" and a string flag
    // keeps its quotes.
    const std::string got = j["rating"].dump() + "|" + j["label"].get<std::string>() + "|" +
                            j["color"].get<std::string>() + "|" + j["aiRating"].dump() + "|" +
                            j["aiLabel"].get<std::string>() + "|" + j["aiColor"].get<std::string>() + "|" +
                            j["userFlag"].dump();
    EXPECT_EQ(got, c.want);
  }
}

// An AI rating of 9 comes back as 5 and a user rating of -2 as 0. The clamped user rating is what
// the row stores and also what sets the effective rating.
TEST(CullResultsReads, RatingsOutsideZeroToFiveAreClampedAndRowsComeByPhotoId) {
  RunFixture f;
  const auto a = f.photo("/p/a.jpg");
  const auto b = f.photo("/p/b.jpg");
  // b's row is written first, so rows[0] being a shows that order comes from photo id, not
  // insertion.
  f.result(b, "selected", 9, "Green");
  f.result(a, "review", 3, "Blue");
  f.cat.exec("UPDATE photo_cull_results SET user_rating = -2 WHERE photo_id = " + std::to_string(a));
  auto rows = f.results();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].photo_id, a);
  EXPECT_EQ(rows[0].user_rating, std::optional<std::uint8_t>(0));
  EXPECT_EQ(rows[0].rating, 0);
  EXPECT_EQ(rows[1].ai_rating, 5);
  EXPECT_EQ(rows[1].rating, 5);
}

// A run that is not completed gives an empty list, not an error. A run id that does not exist is
// an error.
TEST(CullResultsReads, RunsNotCompletedGiveNoRowsAndAnUnknownRunFails) {
  for (const char* status : {"running", "cancelled", "failed"}) {
    SCOPED_TRACE(status);
    RunFixture f(status);
    f.result(f.photo("/p/a.jpg"), "review", 3, "Blue");
    EXPECT_TRUE(f.results().empty());
  }
  RunFixture f;
  // f.run + 100 names no cull_runs row in this fixture's catalogue.
  auto rows = db::with_conn(f.cat.db(), [&](db::Connection& c) { return load_cull_results(c, f.run + 100); });
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().text(), "sqlite: Query returned no rows");
}

// A scores JSON with trailing whitespace parses, while an unterminated object or trailing text
// reads as absent. The expected face sharpness of 150.0 matches the mean of the two faces' 100 and
// 200. Photo b has no photo_quality row, and its only face has NULL sharpness.
TEST(CullResultsReads, SharpnessAndScoresAreReadAndBadScoresAreNull) {
  RunFixture f;
  const auto a = f.photo("/p/a.jpg");
  const auto b = f.photo("/p/b.jpg");
  const auto c = f.photo("/p/c.jpg");
  f.result(a, "review", 3, "Blue", "{\"overall\": 0.5}  ");
  f.result(b, "review", 3, "Blue", "{");
  f.result(c, "review", 3, "Blue", "{} x");
  f.cat.insert("INSERT INTO photo_quality (photo_id, sharpness_score) VALUES (?1, 12.5)", {a});
  for (std::int64_t idx : {0, 1}) {
    f.cat.insert(
        "INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json, sharpness_score) VALUES (?1, ?2, ?3, '[]', ?4)",
        {a, f.album, idx, 100.0 * static_cast<double>(idx + 1)});
  }
  f.cat.insert(
      "INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json, sharpness_score) VALUES (?1, ?2, 0, '[]', NULL)",
      {b, f.album});
  auto rows = f.results();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].photo_sharpness, std::optional<double>(12.5));
  EXPECT_EQ(rows[0].face_sharpness, std::optional<double>(150.0));
  ASSERT_TRUE(rows[0].scores_json);
  EXPECT_EQ((*rows[0].scores_json)["overall"], 0.5);
  EXPECT_FALSE(rows[1].photo_sharpness);
  EXPECT_FALSE(rows[1].face_sharpness);
  // to_json keeps the scoresJson key and writes null when the scores are absent.
  EXPECT_TRUE(to_json(rows[1])["scoresJson"].is_null());
  EXPECT_FALSE(rows[2].scores_json);
}

// The name after the last '/' or '\' loses only its final extension. A name starting with a dot
// keeps it, and a path ending in '/' comes back whole.
TEST(CullResultsReads, DisplayNameIsTheStemOfTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"IMG_0042.CR3", "IMG_0042"}, {"archive.tar.gz", "archive.tar"}, {".hidden", ".hidden"},
      {"a\\b.jpg", "b"},           {"/shoot/day1/c.NEF", "c"},        {"dir/", "dir/"},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(photo_display_name(name), want);
  }
}

// Group ids sort bytewise, so "g10" precedes "g2". Members sort by rank, with NULL read as 0. A
// reason field of the wrong type, such as a negative size or a fractional id, reads as absent. A
// reason that is not JSON still leaves the member listed.
TEST(CullResultsReads, SceneGroupsComeInByteOrderWithMembersByRankAndNeighbourNames) {
  RunFixture f;
  const auto a = f.photo("IMG_0001.CR3");
  const auto b = f.photo("IMG_0002.CR3");
  const auto c = f.photo("IMG_0003.CR3");
  const auto d = f.photo("IMG_0004.CR3");
  // prev_photo_id carries a's real id so its name resolves to the stem "IMG_0001", while
  // next_photo_id names a photo that does not exist.
  const std::string reason_b = R"({"group_size": 7, "distance_threshold": 0.1, "algorithm": "complete_linkage_diameter",
    "sim_prev": 0.9, "prev_photo_id": )" + std::to_string(a) + R"(, "next_photo_id": 999999, "overall": 0.75})";
  f.group(b, "g10", 1, reason_b);
  f.group(a, "g10", 2, "not json");
  f.group(c, "g10", std::nullopt, R"({"group_size": -3, "prev_photo_id": 1.5})");
  f.group(d, "g2", 1, std::nullopt);
  auto groups = f.groups();
  ASSERT_EQ(groups.size(), 2U);
  EXPECT_EQ(groups[0].group_id, "g10");
  EXPECT_EQ(groups[1].group_id, "g2");
  const auto& g = groups[0];
  ASSERT_EQ(g.members.size(), 3U);
  EXPECT_EQ(g.members[0].photo_id, c);  // rank NULL reads as 0
  EXPECT_EQ(g.members[1].photo_id, b);
  EXPECT_EQ(g.members[2].photo_id, a);
  // The first member's reason has no usable size: the member count stands.
  EXPECT_EQ(g.group_size, 3U);
  // The group-level algorithm follows the first member's reason, like the size above it.
  EXPECT_FALSE(g.algorithm);
  EXPECT_FALSE(g.members[0].prev_photo_id);
  const auto& m = g.members[1];
  EXPECT_EQ(m.group_size, std::optional<std::uint32_t>(7));
  EXPECT_EQ(m.distance_threshold, std::optional<float>(0.1F));
  EXPECT_EQ(m.prev_name, std::optional<std::string>("IMG_0001"));
  EXPECT_EQ(m.next_photo_id, std::optional<std::int64_t>(999999));
  EXPECT_FALSE(m.next_name);  // no such photo
  EXPECT_EQ(groups[1].group_size, 1U);
  // In JSON, algorithm and the reason's overall value appear on each member, with overall renamed
  // overallScore.
  const auto j = to_json(g);
  EXPECT_EQ(j["members"][1]["algorithm"], "complete_linkage_diameter");
  EXPECT_EQ(j["members"][1]["overallScore"], 0.75);
}

// Each of the 1199 group members names the photo before it, and the last member's neighbour must
// still resolve to a name.
TEST(CullResultsReads, NeighbourNamesOfALargeRunAreAllFound) {
  RunFixture f;
  std::vector<std::int64_t> ids;
  // One transaction around the 2399 inserts, so SQLite does not commit after each statement.
  f.cat.exec("BEGIN");
  for (int i = 0; i < 1200; ++i) ids.push_back(f.photo("P" + std::to_string(i) + ".jpg"));
  // The loop starts at 1, so ids[0] has no group row yet is still named as the first member's
  // neighbour.
  for (int i = 1; i < 1200; ++i) {
    f.group(ids[i], "g", i, "{\"prev_photo_id\": " + std::to_string(ids[i - 1]) + "}");
  }
  f.cat.exec("COMMIT");
  auto groups = f.groups();
  ASSERT_EQ(groups.size(), 1U);
  ASSERT_EQ(groups[0].members.size(), 1199U);
  EXPECT_EQ(groups[0].members.back().prev_name, std::optional<std::string>("P1198"));
}

// Both rows name a as canonical. The pair list drops a's own row, leaving b→a with NULL similarity
// written as 0.0. The photo id list and the summary's duplicate count of 2 still include a.
TEST(CullResultsReads, DuplicatesLeaveOutTheCanonicalPairButCountIt) {
  RunFixture f;
  const auto a = f.photo("/p/a.jpg");
  const auto b = f.photo("/p/b.jpg");
  for (auto [p, sim] : {std::pair<std::int64_t, std::optional<double>>{a, 1.0}, {b, std::nullopt}}) {
    f.cat.insert(
        "INSERT INTO photo_duplicates (photo_id, cull_run_id, album_id, canonical_photo_id, duplicate_group_id, "
        "similarity) VALUES (?1, ?2, ?3, ?4, 'd1', ?5)",
        {p, f.run, f.album, a, sim});
  }
  auto pairs = db::with_conn(f.cat.db(), [&](db::Connection& c) { return load_duplicate_pairs(c, f.run); });
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 1U);
  EXPECT_EQ(to_json(pairs->front()).dump(),
            "{\"photoId\":" + std::to_string(b) + ",\"peerPhotoId\":" + std::to_string(a) + ",\"similarity\":0.0}");
  auto ids = db::with_conn(f.cat.db(), [&](db::Connection& c) { return load_duplicate_photo_ids(c, f.run); });
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{a, b}));
  // The summary loader takes the database handle itself rather than a connection from with_conn.
  auto summary = load_run_debug_summary(f.cat.db(), f.run);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->duplicate_count, 2);
}

// Groups a, b and c hold 1, 1 and 4 photos, giving 6 photos, 3 groups, 2 singletons and a largest
// group of 4. These counts stand in when the configuration's counts are zero, NULL or unparsable.
// A distance threshold from an otherwise zero configuration is still used, and a configured
// largest_group of -1 reads as 0.
TEST(CullResultsReads, SummaryCountsFromGroupRowsWhenTheConfigurationHasNone) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    const char* want;
  };
  const Case cases[] = {
      {"zero counts", R"({"n_photos": 0, "n_groups": 0, "distance_threshold": 0.25})",
       R"({"nPhotos":6,"nGroups":3,"nSingletons":2,"largestGroup":4,"distanceThreshold":0.25,"duplicateCount":0})"},
      {"NULL configuration", std::nullopt,
       R"({"nPhotos":6,"nGroups":3,"nSingletons":2,"largestGroup":4,"distanceThreshold":null,"duplicateCount":0})"},
      {"not JSON", "{oops",
       R"({"nPhotos":6,"nGroups":3,"nSingletons":2,"largestGroup":4,"distanceThreshold":null,"duplicateCount":0})"},
      {"configured", R"({"n_photos": 10, "n_groups": 4, "n_singletons": 1, "largest_group": -1})",
       R"({"nPhotos":10,"nGroups":4,"nSingletons":1,"largestGroup":0,"distanceThreshold":null,"duplicateCount":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    // insert() is used for the UPDATE so that a std::nullopt configuration binds as NULL.
    f.cat.insert("UPDATE cull_runs SET grouping_config_json = ?1 WHERE id = ?2", {c.config, f.run});
    int n = 0;
    for (auto [gid, size] : {std::pair<const char*, int>{"a", 1}, {"b", 1}, {"c", 4}}) {
      // n runs across all groups, so each photo gets its own path. Ranks start at 0 within each
      // group.
      for (int i = 0; i < size; ++i) f.group(f.photo("/p/" + std::to_string(n++) + ".jpg"), gid, i, std::nullopt);
    }
    auto summary = load_run_debug_summary(f.cat.db(), f.run);
    ASSERT_TRUE(summary) << summary.error().text();
    auto j = to_json(*summary);
    EXPECT_EQ(j["cullRunId"], f.run);
    // cullRunId depends on the fixture, so it is checked on its own and removed before the string
    // comparison.
    j.erase("cullRunId");
    EXPECT_EQ(j.dump(), c.want);
  }
}

}  // namespace
}  // namespace lumvane::cull

/*
 * Checks scene_similarity, a dot product over the shorter embedding clamped to [−1, 1], and
 * scene_distance, which is one minus it. measure_scene_pairs must match testing::literal_distances
 * bit for bit, list near-duplicate pairs by row index in scan order, report progress and obey a
 * stop. random_rows makes reproducible, unnormalised rows for these checks.
 */
#include "cull/grouping/scene_similarity.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "support/literal_complete_linkage.h"

namespace lumvane::cull {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Values lie in [−0.2, 0.2) without normalisation, ids start at 1, and each seed gives the same
// rows.
std::vector<SceneEmbeddingRow> random_rows(std::size_t n, std::size_t dim, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-0.2f, 0.2f);
  std::vector<SceneEmbeddingRow> rows;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<float> e(dim);
    for (float& v : e) v = uniform(rng);
    rows.push_back({static_cast<std::int64_t>(i + 1), std::nullopt, std::move(e)});
  }
  return rows;
}

TEST(SceneSimilarity, ComparesOverTheShorterLengthAndClamps) {
  struct Case {
    const char* name;
    std::vector<float> a;
    std::vector<float> b;
    float want;
  };
  // The 3-long row's third value is never used: 1·0.5 + 0·0.5 = 0.5. 2·3 = 6 clamps to 1, and an
  // empty row sums to 0.
  const Case cases[] = {
      {"same direction", {0.6f, 0.8f}, {0.6f, 0.8f}, 0.6f * 0.6f + 0.8f * 0.8f},
      {"the longer one's tail is ignored", {1.0f, 0.0f, 5.0f}, {0.5f, 0.5f}, 0.5f},
      {"above 1 is clamped", {2.0f}, {3.0f}, 1.0f},
      {"below -1 is clamped", {-2.0f}, {3.0f}, -1.0f},
      {"an empty embedding is orthogonal", {}, {1.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scene_similarity(c.a, c.b), c.want);
  }
  // A NaN passes through the clamp instead of being pulled into range.
  EXPECT_TRUE(std::isnan(scene_similarity(std::vector<float>{kNaN}, std::vector<float>{1.0f})));
  // Distance is 1 − similarity: 1 gives 0 and −1 gives 2.
  EXPECT_EQ(scene_distance(1.0f), 0.0f);
  EXPECT_EQ(scene_distance(-1.0f), 2.0f);
  EXPECT_TRUE(std::isnan(scene_distance(kNaN)));
}

// The lane-parallel pass must give every pair the very bits of the plain sum:
// lengths that fill no whole lane block, row counts that fill no whole chunk.
TEST(SceneSimilarity, PairPassMatchesThePlainSumBitForBit) {
  struct Case {
    std::size_t n;
    std::size_t dim;
  };
  // The shapes are chosen so that lengths such as 1, 3 and 7 and row counts such as 17 and 131
  // leave partial blocks.
  for (const Case c : {Case{2, 1}, Case{17, 3}, Case{70, 384}, Case{131, 7}}) {
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.dim));
    const auto rows = random_rows(c.n, c.dim, static_cast<unsigned>(c.n));
    auto pairs = measure_scene_pairs(rows, {});
    ASSERT_TRUE(pairs.has_value());
    const testing::FullDistances plain = testing::literal_distances(rows);
    for (std::size_t i = 0; i < c.n; ++i) {
      for (std::size_t j = i + 1; j < c.n; ++j) {
        // Comparing the bit patterns catches any difference in summation order, which equality
        // within a tolerance would hide.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(pairs->distances.at(i, j)),
                  std::bit_cast<std::uint32_t>(plain.at(i, j)))
            << i << "," << j;
      }
    }
  }
}

TEST(SceneSimilarity, PairPassFindsNearDuplicatesInScanOrder) {
  // Rows 0, 2 and 3 point the same way; row 1 is orthogonal; row 4 is
  // shorter and matches row 1 over its length.
  std::vector<SceneEmbeddingRow> rows = {
      {1, std::nullopt, {1.0f, 0.0f, 0.0f}}, {2, std::nullopt, {0.0f, 1.0f, 0.0f}},
      {3, std::nullopt, {1.0f, 0.0f, 0.0f}}, {4, std::nullopt, {0.99f, 0.0f, 0.1f}},
      {5, std::nullopt, {0.0f, 1.0f}},
  };
  auto pairs = measure_scene_pairs(rows, {});
  ASSERT_TRUE(pairs.has_value());
  std::vector<std::string> found;
  for (const SimilarPair& p : pairs->near_duplicates) {
    found.push_back(std::to_string(p.i) + "-" + std::to_string(p.j) + ":" + std::to_string(p.similarity));
  }
  // Indexes are row positions, not ids, with i < j, sorted by i and then j. 0.99 passes the
  // near-duplicate cut. Rows 1 and 4 agree over row 4's two values.
  EXPECT_EQ(found, (std::vector<std::string>{"0-2:1.000000", "0-3:0.990000", "1-4:1.000000", "2-3:0.990000"}));
  // Orthogonal rows are at distance 1.
  EXPECT_EQ(pairs->distances.at(0, 1), 1.0f);
}

TEST(SceneSimilarity, PairPassReportsProgressAndStops) {
  // 200 rows, enough to report progress before the pass ends.
  const auto rows = random_rows(200, 8, 3);
  std::stop_source stop;
  std::vector<std::size_t> seen;
  GroupingControl control{stop.get_token(), [&](std::size_t done, std::size_t total) {
                            seen.push_back(done);
                            EXPECT_EQ(total, 200u);
                            stop.request_stop();
                          }};
  EXPECT_FALSE(measure_scene_pairs(rows, control).has_value());
  // The first report comes after 64 rows. The stop it requests ends the pass before any second
  // report, and the call gives no result.
  EXPECT_EQ(seen, std::vector<std::size_t>{64});
}

}  // namespace
}  // namespace lumvane::cull

/*
 * Checks that complete_linkage_clusters, working on the packed SceneDistances, makes the same
 * groups as testing::literal_complete_linkage working on a full square matrix. The inputs are
 * hand-made tie and threshold cases, random distances, random embeddings and one large burst, plus
 * a stop request. Distances builds both layouts from one list of entries. fast_clusters runs the
 * packed method and passes its result through ordered, so both outputs can be compared in one
 * canonical order.
 */
#include "cull/grouping/complete_linkage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "support/literal_complete_linkage.h"

namespace lumvane::cull {
namespace {

using Clusters = std::vector<std::vector<std::size_t>>;
// Used as a distance that no threshold comparison can accept.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One symmetric pair distance; the constructor writes it into both layouts.
struct Entry {
  std::size_t i;
  std::size_t j;
  float distance;
};

// The same distances in both layouts; pairs not listed are far apart (1.0).
struct Distances {
  SceneDistances packed;
  testing::FullDistances full;

  Distances(std::size_t n, std::initializer_list<Entry> entries) : Distances(n, std::vector<Entry>(entries)) {}
  // Every pair starts at 1.0 and the listed entries then overwrite it, so a pair listed twice
  // keeps its last value. The full matrix gets both (i, j) and (j, i), while the packed form gets
  // one set per pair.
  Distances(std::size_t n, const std::vector<Entry>& entries)
      : packed(n), full{n, std::vector<float>(n * n, 1.0f)} {
    for (std::size_t i = 0; i < n; ++i) {
      // Only the full matrix has a diagonal; the packed loop visits pairs with j > i only.
      full.cells[i * n + i] = 0.0f;
      for (std::size_t j = i + 1; j < n; ++j) packed.set(i, j, 1.0f);
    }
    for (const Entry& e : entries) {
      packed.set(e.i, e.j, e.distance);
      full.cells[e.i * n + e.j] = e.distance;
      full.cells[e.j * n + e.i] = e.distance;
    }
  }
};

// Sorts largest cluster first, then by first member, for example {{1,3},{0,2,4}} becomes
// {{0,2,4},{1,3}}. front() needs every cluster to be non-empty. The literal method's output is
// compared unsorted, so it must already come in this order.
Clusters ordered(Clusters clusters) {
  std::sort(clusters.begin(), clusters.end(), [](const auto& x, const auto& y) {
    if (x.size() != y.size()) return x.size() > y.size();
    return x.front() < y.front();
  });
  return clusters;
}

// Runs with a default stop token. If no result comes back, the failure is recorded and an empty
// list is compared, so the test reports a mismatch instead of throwing.
Clusters fast_clusters(Distances& d, float threshold) {
  auto clusters = complete_linkage_clusters(d.packed, threshold, {});
  EXPECT_TRUE(clusters.has_value());
  return ordered(clusters.value_or(Clusters{}));
}

TEST(CompleteLinkage, FollowsTheTieAndThresholdRules) {
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<Entry> entries;
    float threshold;
    Clusters want;
  };
  // The threshold is inclusive: a distance equal to it merges. std::nextafter(0.1f, 1.0f) is the
  // next float above 0.1f, the smallest distance that must stay apart.
  const Case cases[] = {
      {"a distance equal to the threshold merges", 2, {{0, 1, 0.1f}}, 0.1f, {{0, 1}}},
      {"slightly above it stays apart", 2, {{0, 1, std::nextafter(0.1f, 1.0f)}}, 0.1f, {{0}, {1}}},
      {"among equal distances the first pair in scan order merges", 3,
       {{0, 1, 0.05f}, {1, 2, 0.05f}, {0, 2, 0.2f}}, 0.1f, {{0, 1}, {2}}},
      // After 0 and 1 merge the list is [2, 3, {0,1}]: (2, 3) is met before
      // ({0,1}, 2) at the same distance. Had the merged cluster kept its
      // place, 2 would have joined it.
      {"the merged cluster moves to the end of the list", 4,
       {{0, 1, 0.01f}, {0, 2, 0.05f}, {1, 2, 0.05f}, {2, 3, 0.05f}}, 0.1f, {{0, 1}, {2, 3}}},
      {"every pair across merging clusters must be within the threshold", 3,
       {{0, 1, 0.02f}, {1, 2, 0.03f}, {0, 2, 0.3f}}, 0.1f, {{0, 1}, {2}}},
      {"a pair whose only distance is not a number never merges", 2, {{0, 1, kNaN}}, 0.1f, {{0}, {1}}},
      // {0,1} to 2: the NaN entry is skipped, the other entry decides.
      {"an entry that is not a number is skipped", 3, {{0, 1, 0.01f}, {0, 2, kNaN}, {1, 2, 0.05f}}, 0.1f,
       {{0, 1, 2}}},
      {"a skipped entry does not hide one beyond the threshold", 3,
       {{0, 1, 0.01f}, {0, 2, kNaN}, {1, 2, 0.5f}}, 0.1f, {{0, 1}, {2}}},
      {"groups are ordered largest first, then by their first photo", 5,
       {{1, 3, 0.01f}, {0, 4, 0.02f}, {2, 4, 0.03f}, {0, 2, 0.03f}}, 0.1f, {{0, 2, 4}, {1, 3}}},
  };
  // Each case is checked against both methods, so the literal reference is itself pinned to the
  // expected groups.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Distances d(c.n, c.entries);
    EXPECT_EQ(testing::literal_complete_linkage(d.full, c.threshold), c.want);
    EXPECT_EQ(fast_clusters(d, c.threshold), c.want);
  }
}

// Distances from a handful of values, so that ties are everywhere, with
// some entries not a number.
TEST(CompleteLinkage, MakesTheSameGroupsAsThePlainMethodOnRandomDistances) {
  // A fixed seed makes every round reproducible, and a failing round number is reported through
  // SCOPED_TRACE.
  std::mt19937 rng(31);
  // 0.05 and 0.1 appear twice to make ties more likely. NaN sits last, at index 9, so drawing
  // modulo 9 can never pick it.
  const float values[] = {0.02f, 0.05f, 0.05f, 0.08f, 0.1f, 0.1f, 0.12f, 0.3f, 0.9f, kNaN};
  for (int round = 0; round < 300; ++round) {
    // n ranges from 2 to 41.
    const std::size_t n = 2 + rng() % 40;
    const float threshold = (round % 3 == 0) ? 0.25f : 0.1f;
    std::vector<Entry> entries;
    // Only rounds where round % 4 == 0 draw modulo 10 and can pick the NaN.
    const unsigned nan_chance = round % 4 == 0 ? 10 : 9;  // some rounds have no NaN
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) entries.push_back({i, j, values[rng() % nan_chance]});
    }
    Distances d(n, entries);
    SCOPED_TRACE("round " + std::to_string(round));
    // ASSERT stops at the first round that differs, so later rounds don't bury it.
    ASSERT_EQ(fast_clusters(d, threshold), testing::literal_complete_linkage(d.full, threshold));
  }
}

// Bursts of near-identical long embeddings; and short ones from a few
// values, of mixed lengths and some with a NaN, so that similarities tie and
// some pairs are not numbers.
std::vector<SceneEmbeddingRow> random_embeddings(int round, std::mt19937& rng) {
  // Even rounds add whole bursts until there are at least 150 rows, so up to 157 with a burst of
  // 8. These rows are 384 long when round % 4 == 0 and 5 long otherwise. Odd rounds make 60 short
  // rows of 2 to 4 values.
  std::normal_distribution<float> normal;
  std::vector<SceneEmbeddingRow> rows;
  auto add = [&](std::vector<float> e) {
    // Ids count up from 1 in insertion order.
    rows.push_back({static_cast<std::int64_t>(rows.size() + 1), std::nullopt, std::move(e)});
  };
  if (round % 2 == 0) {
    const std::size_t dim = round % 4 == 0 ? 384 : 5;
    while (rows.size() < 150) {
      std::vector<float> base(dim);
      for (float& v : base) v = normal(rng);
      const std::size_t burst = 1 + rng() % 8;
      for (std::size_t k = 0; k < burst; ++k) {
        std::vector<float> e = base;
        // Each burst member is the base plus noise of scale 0.08, then scaled to unit length, so
        // members of one burst sit close together.
        for (float& v : e) v += 0.08f * normal(rng);
        float norm = 0.0f;
        for (float v : e) norm += v * v;
        for (float& v : e) v /= std::sqrt(norm);
        add(std::move(e));
      }
    }
  } else {
    const float values[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 60; ++i) {
      std::vector<float> e(2 + rng() % 3);
      for (float& v : e) v = values[rng() % 4];
      // Only a 4-long row can get a NaN, in its last slot, one time in five.
      if (e.size() == 4 && rng() % 5 == 0) e[3] = kNaN;
      add(std::move(e));
    }
  }
  return rows;
}

TEST(CompleteLinkage, MakesTheSameGroupsAsThePlainMethodOnRandomEmbeddings) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    const std::vector<SceneEmbeddingRow> rows = random_embeddings(round, rng);
    auto pairs = measure_scene_pairs(rows, {});
    ASSERT_TRUE(pairs.has_value());
    const testing::FullDistances full = testing::literal_distances(rows);
    for (const float threshold : {0.1f, 0.25f}) {
      SCOPED_TRACE("round " + std::to_string(round) + " threshold " + std::to_string(threshold));
      // A fresh copy for each threshold, so whatever the clustering does to the distances it is
      // given cannot carry into the next run.
      SceneDistances distances = pairs->distances;
      auto fast = complete_linkage_clusters(distances, threshold, {});
      ASSERT_TRUE(fast.has_value());
      EXPECT_EQ(ordered(*fast), testing::literal_complete_linkage(full, threshold));
    }
  }
}

// One burst of near-identical frames: every pair within the threshold, so
// every merge changes many clusters' nearest partner.
TEST(CompleteLinkage, OneHugeClusterGivesThePlainMethodsGroups) {
  // 240 frames around one 48-dimensional base, all made unit length.
  std::mt19937 rng(5);
  std::normal_distribution<float> normal;
  std::vector<SceneEmbeddingRow> rows;
  std::vector<float> base(48);
  for (float& v : base) v = normal(rng);
  for (int k = 0; k < 240; ++k) {
    std::vector<float> e = base;
    // A few frames drift further, so the burst splits near the threshold.
    const float noise = k % 40 == 0 ? 0.35f : 0.05f;
    for (float& v : e) v += noise * normal(rng);
    float norm = 0.0f;
    for (float v : e) norm += v * v;
    for (float& v : e) v /= std::sqrt(norm);
    rows.push_back({k + 1, std::nullopt, std::move(e)});
  }
  auto pairs = measure_scene_pairs(rows, {});
  ASSERT_TRUE(pairs.has_value());
  const testing::FullDistances full = testing::literal_distances(rows);
  for (const float threshold : {0.01f, 0.02f, 0.1f}) {
    SCOPED_TRACE(threshold);
    SceneDistances distances = pairs->distances;
    auto fast = complete_linkage_clusters(distances, threshold, {});
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(ordered(*fast), testing::literal_complete_linkage(full, threshold));
  }
}

// The stop is requested before the call, so even three points within the threshold of one another
// give no result.
TEST(CompleteLinkage, StopsWhenAskedTo) {
  Distances d(3, {{0, 1, 0.01f}, {1, 2, 0.01f}, {0, 2, 0.01f}});
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(complete_linkage_clusters(d.packed, 0.1f, stop.get_token()).has_value());
}

}  // namespace
}  // namespace lumvane::cull

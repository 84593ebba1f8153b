/*
 * Checks cluster_scene_embeddings, summarize_scene_groups and group_photo_quality. Each assignment
 * carries a group id, a rank and a reason JSON, which lines() turns into one string so whole
 * results compare at once. The cases cover a single photo and empty input, ranking with tied
 * scores, the inclusive threshold, and the quality score's parts and exposure penalties.
 */
#include "cull/grouping/scene_grouping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumvane::cull {
namespace {

// Builds an embedding row with an empty second field.
SceneEmbeddingRow row(std::int64_t id, std::vector<float> embedding) { return {id, std::nullopt, std::move(embedding)}; }

std::vector<std::string> lines(const std::vector<SceneGroupAssignment>& assignments) {
  std::vector<std::string> out;
  for (const auto& a : assignments) {
    out.push_back(a.group_scene_id + " " + std::to_string(a.photo_id) + " #" + std::to_string(a.group_rank) + " " +
                  a.group_reason_json);
  }
  return out;
}

TEST(SceneGrouping, OnePhotoIsAGroupOfItsOwn) {
  const std::vector<SceneEmbeddingRow> rows = {row(42, {1.0f, 0.0f})};
  EXPECT_EQ(lines(cluster_scene_embeddings(rows, {}, 0.1f, std::nullopt)),
            std::vector<std::string>{"scene_42 42 #1 {\"algorithm\":\"complete_linkage_diameter\","
                                     "\"distance_threshold\":0.10000000149011612,\"group_size\":1,\"overall\":0.0}"});
  // No rows give no assignments.
  EXPECT_TRUE(cluster_scene_embeddings({}, {}, 0.1f, std::nullopt).empty());
}

// Photo 20 comes first in time though its id is not the lowest; 11 is the
// sharpest; 13 looks elsewhere.
TEST(SceneGrouping, RanksEachGroupAndWritesItsReasons) {
  // Photo 11 has similarity 0.96875, a distance of 0.03125, to both 20 and 12. Photo 12 matches 20
  // exactly, and 13 is orthogonal at distance 1. Only 11 has statistics: sharpness 100 gives 0.2 +
  // 0.1225 + 0.1 = 0.4225. Photos without a row score 0.0. prev/next name the neighbours in the
  // group's time order 20, 11, 12, with their similarities.
  const std::vector<SceneEmbeddingRow> rows = {row(20, {1.0f, 0.0f}), row(11, {0.96875f, 0.25f}),
                                               row(12, {1.0f, 0.0f}), row(13, {0.0f, 1.0f})};
  GroupingStatsRow sharp;
  sharp.photo_id = 11;
  sharp.sharpness = 100.0;
  const std::vector<GroupingStatsRow> stats = {sharp};
  const std::string head = "{\"algorithm\":\"complete_linkage_diameter\",\"distance_threshold\":0.10000000149011612,";
  const std::vector<std::string> want = {
      "scene_20 11 #1 " + head +
          "\"group_size\":3,\"next_photo_id\":12,\"overall\":0.4225,\"prev_photo_id\":20,\"sim_next\":0.96875,"
          "\"sim_prev\":0.96875}",
      // Equal scores keep time order.
      "scene_20 20 #2 " + head + "\"group_size\":3,\"next_photo_id\":11,\"overall\":0.0,\"sim_next\":0.96875}",
      "scene_20 12 #3 " + head + "\"group_size\":3,\"overall\":0.0,\"prev_photo_id\":11,\"sim_prev\":0.96875}",
      "scene_13 13 #1 " + head + "\"group_size\":1,\"overall\":0.0}",
  };
  const auto first = cluster_scene_embeddings(rows, stats, 0.1f, std::nullopt);
  EXPECT_EQ(lines(first), want);
  // A second run on the same input must give identical lines.
  EXPECT_EQ(lines(cluster_scene_embeddings(rows, stats, 0.1f, std::nullopt)), lines(first));

  const GroupingCounts counts = summarize_scene_groups(first);
  EXPECT_EQ(counts.n_groups, 2u);
  EXPECT_EQ(counts.largest_group, 3u);
  EXPECT_EQ(counts.n_singletons, 1u);
  // An empty input summarises to all zeros.
  const GroupingCounts none = summarize_scene_groups({});
  EXPECT_EQ(none.n_groups + none.largest_group + none.n_singletons, 0u);
}

TEST(SceneGrouping, TwoPhotosAtTheThresholdJoinAndJustAboveStayApart) {
  // Distance 1 - 0.9f, exactly the threshold below.
  const std::vector<SceneEmbeddingRow> rows = {row(1, {1.0f, 0.0f}), row(2, {0.9f, 0.4f})};
  const float at = 1.0f - 0.9f;
  EXPECT_EQ(summarize_scene_groups(cluster_scene_embeddings(rows, {}, at, std::nullopt)).n_groups, 1u);
  // One float below the threshold the pair splits, and the groups come out ordered by photo.
  const auto apart = cluster_scene_embeddings(rows, {}, std::nextafter(at, 0.0f), std::nullopt);
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].group_scene_id, "scene_1");
  EXPECT_EQ(apart[1].group_scene_id, "scene_2");
}

TEST(SceneGrouping, QualityScoreWeighsSharpnessFacesSubjectAndExposure) {
  // Detection score 0.9 and face sharpness 100 are set only when there are faces.
  auto stats = [](double sharpness, std::int64_t faces, std::int64_t persons, std::int64_t others) {
    GroupingStatsRow s;
    s.sharpness = sharpness;
    s.face_count = faces;
    s.mean_det_score = faces ? 0.9 : 0.0;
    s.mean_face_sharpness = faces ? 100.0 : 0.0;
    s.person_objects = persons;
    s.other_objects = others;
    return s;
  };
  auto exposed = [&](std::optional<double> exposure, double white, double black) {
    GroupingStatsRow s = stats(200.0, 0, 0, 0);
    s.exposure_score = exposure;
    s.white_score = white;
    s.black_score = black;
    return s;
  };
  GroupingStatsRow closed = stats(400.0, 2, 0, 0);
  closed.has_closed_eyes = true;
  // Sharpness 100 gives 0.2, while 200 and 400 both give 0.4. No faces give 0.1225 and no subject
  // gives 0.1.
  const double plain = 0.4 + 0.1225 + 0.1;  // sharp, no face, no subject
  const auto balanced = ExposureSensitivity::Balanced;
  struct Case {
    const char* name;
    GroupingStatsRow stats;
    std::optional<ExposureSensitivity> level;
    double want;
  };
  // A subject scores 0.2125 for a person and 0.1375 for other objects only. Closed eyes scale the
  // whole score by 0.55. With a bright exposure score and clipped highlights the factor is 0.65 at
  // Balanced, and dark with clipped shadows at Aggressive gives 0.55. A mid exposure score, or no
  // level at all, leaves the score unchanged.
  const Case cases[] = {
      {"nothing known", stats(0.0, 0, 0, 0), std::nullopt, 0.1225 + 0.1},
      {"a person object is a subject", stats(100.0, 0, 1, 3), std::nullopt, 0.2 + 0.1225 + 0.2125},
      {"another object is a lesser subject", stats(100.0, 0, 0, 3), std::nullopt, 0.2 + 0.1225 + 0.1375},
      {"faces, closed eyes", closed, std::nullopt, (0.4 + 0.35 * (0.6 * 0.9 + 0.4 * 0.5) + 0.2125) * 0.55},
      {"bright and clipped highlights", exposed(0.8, 0.2, 0.0), balanced, plain * 0.65},
      {"dark and clipped shadows, aggressive", exposed(0.3, 0.0, 0.1), ExposureSensitivity::Aggressive,
       plain * 0.55},
      {"clipped but not bright", exposed(0.5, 0.9, 0.9), balanced, plain},
      {"exposure analysis off", exposed(0.8, 0.9, 0.0), std::nullopt, plain},
      {"no exposure score, one end clipped twice over", exposed(std::nullopt, 0.35, 0.0), balanced, plain * 0.65},
      {"no exposure score, both ends clipped", exposed(std::nullopt, 0.3, 0.3), balanced, plain},
      {"no exposure score, low level", exposed(std::nullopt, 0.0, 0.5), ExposureSensitivity::Low, plain * 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DOUBLE_EQ allows a few units in the last place, since the expected values are built from
    // separate sums.
    EXPECT_DOUBLE_EQ(group_photo_quality(c.stats, c.level), c.want);
  }
}

}  // namespace
}  // namespace lumvane::cull

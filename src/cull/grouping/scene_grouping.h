// Scene grouping: an album's photos put into scenes of frames whose scene
// embeddings lie close together, each scene ranked from best to worst, with a
// reason record per photo. Pure computation; the grouping store runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "cull/features/feature_store_reads.h"
#include "cull/grouping/scene_similarity.h"
#include "cull/scoring/exposure.h"

namespace lumvane::cull {

// What the quality score of a photo reads.
struct GroupingStatsRow {
  std::optional<double> exposure_score;
  std::optional<double> black_score;
  std::optional<double> white_score;
  std::int64_t photo_id = 0;
  double sharpness = 0.0;
  std::int64_t face_count = 0;
  double mean_det_score = 0.0;
  double mean_face_sharpness = 0.0;
  std::int64_t person_objects = 0;
  std::int64_t other_objects = 0;
  bool has_closed_eyes = false;
};

struct SceneGroupAssignment {
  std::string group_scene_id;  // "scene_" + the photo id of the group's earliest photo
  std::int64_t photo_id = 0;
  std::uint32_t group_rank = 0;  // 1 is the best of its group
  std::string group_reason_json;
};

struct GroupingCounts {
  std::uint64_t n_groups = 0;
  std::uint64_t largest_group = 0;
  std::uint64_t n_singletons = 0;
};

// One assignment per embedding row: groups largest first (equal sizes by
// their earliest photo), and inside a group the photos in rank order. The
// rows are in capture order; a photo without a statistics row scores 0.0.
std::vector<SceneGroupAssignment> cluster_scene_embeddings(std::span<const SceneEmbeddingRow> embeddings,
                                                           std::span<const GroupingStatsRow> stats,
                                                           float distance_threshold,
                                                           std::optional<ExposureSensitivity> sensitivity);

// The scene groups and the near-duplicate pairs, both from one pass over the
// pairs; empty when a stop was requested.
struct SceneGrouping {
  std::vector<SceneGroupAssignment> assignments;
  std::vector<SimilarPair> near_duplicates;
};
std::optional<SceneGrouping> group_scenes(std::span<const SceneEmbeddingRow> embeddings,
                                          std::span<const GroupingStatsRow> stats, float distance_threshold,
                                          std::optional<ExposureSensitivity> sensitivity,
                                          const GroupingControl& control);

// A photo's quality score for ranking inside its group: sharpness, faces and
// subject terms, lowered for closed eyes and, when a level is given, for a
// clipped exposure.
double group_photo_quality(const GroupingStatsRow& stats, std::optional<ExposureSensitivity> sensitivity);

using StatsByPhotoId = std::unordered_map<std::int64_t, const GroupingStatsRow*>;

// (position, score) of each member, in the order given; 0.0 without a row.
std::vector<std::pair<std::size_t, double>> rank_group_members(std::span<const std::size_t> members,
                                                               std::span<const SceneEmbeddingRow> embeddings,
                                                               const StatsByPhotoId& stats,
                                                               std::optional<ExposureSensitivity> sensitivity);

GroupingCounts summarize_scene_groups(std::span<const SceneGroupAssignment> assignments);

}  // namespace lumvane::cull

// Agglomerative clustering with complete linkage over a distance matrix: two
// clusters merge only while every pair of photos across them is within the
// threshold, so the threshold bounds every cluster's diameter.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <vector>

#include "cull/grouping/scene_similarity.h"

namespace lumvane::cull {

// The clusters of photo positions, each ascending, in no particular order;
// empty when a stop was requested. The distances are overwritten (they end
// as distances between clusters).
//
// The merges are those of the plain method that rescans the cluster list on
// every pass: the pair of clusters at the smallest distance merges first
// (their distance is the largest photo distance across them, entries that
// are not numbers skipped, a pair with none never merging), equal distances
// go to the pair met first in the list, a distance equal to the threshold
// merges, and the merged cluster moves to the end of the list. Here each
// cluster keeps its nearest partner and the cluster distances are updated by
// maximum on each merge, so the work is about n² rather than n³.
std::optional<std::vector<std::vector<std::size_t>>> complete_linkage_clusters(SceneDistances& distances,
                                                                               float threshold,
                                                                               std::stop_token stop);

}  // namespace lumvane::cull

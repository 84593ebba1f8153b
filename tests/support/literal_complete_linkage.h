// The scene clustering written out plainly, step by step: a full distance
// matrix, and passes that rescan every pair of clusters before each merge.
// The fast clustering is checked against it, and the benchmark measures it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "cull/features/feature_store_reads.h"

namespace lumvane::testing {

// n × n distances, row-major; the diagonal is 0.
struct FullDistances {
  std::size_t n = 0;
  std::vector<float> cells;
  float at(std::size_t i, std::size_t j) const { return cells[i * n + j]; }
};

// Every pair's distance, one dot product at a time.
FullDistances literal_distances(std::span<const cull::SceneEmbeddingRow> rows);

// Merge passes until the nearest pair of clusters is beyond the threshold,
// then the clusters largest first (equal sizes by their first photo). A pair
// of clusters between which no distance is a number has no distance.
std::vector<std::vector<std::size_t>> literal_complete_linkage(const FullDistances& distances, float threshold);

}  // namespace lumvane::testing

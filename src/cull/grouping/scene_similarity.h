// How alike two photos' scene embeddings are, and the one pass over every
// pair of an album's photos that scene grouping and near-duplicates share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

#include "cull/features/feature_store_reads.h"

namespace lumvane::cull {

// Two photos at least this similar (as 32-bit floats) are near-duplicates.
inline constexpr float kNearDuplicateSimilarity = 0.97f;

// The dot product over the shorter embedding's length, summed in order in
// 32-bit floats (the embeddings are unit length already), clamped to [-1, 1].
// NaN when a term is not a number.
float scene_similarity(std::span<const float> a, std::span<const float> b);

// 1 minus the similarity, never below 0: within [0, 2], or NaN.
float scene_distance(float similarity);

// The distances of every pair of n photos: a packed upper triangle of 32-bit
// floats, n(n-1)/2 of them, about half the room of a full matrix.
class SceneDistances {
 public:
  explicit SceneDistances(std::size_t n);

  std::size_t size() const { return n_; }
  // REQUIRES: i != j, both below size(). The order of i and j is free.
  float at(std::size_t i, std::size_t j) const { return cells_[index(i, j)]; }
  void set(std::size_t i, std::size_t j, float distance) { cells_[index(i, j)] = distance; }
  // Row i's entries for j = i+1 .. n-1, in order.
  std::span<const float> upper_row(std::size_t i) const { return {cells_.data() + index(i, i + 1), n_ - i - 1}; }

 private:
  std::size_t index(std::size_t i, std::size_t j) const {
    if (i > j) std::swap(i, j);
    return i * (2 * n_ - i - 1) / 2 + (j - i - 1);
  }

  std::size_t n_;
  std::vector<float> cells_;
};

// Photos i < j (positions in the embedding list) and their similarity.
struct SimilarPair {
  std::size_t i = 0;
  std::size_t j = 0;
  float similarity = 0.0f;
};

struct ScenePairs {
  SceneDistances distances;
  std::vector<SimilarPair> near_duplicates;  // i ascending, then j
};

// The most rows the grouping store writes in one transaction (one hold of
// the catalogue lock): a few milliseconds of work.
inline constexpr std::size_t kGroupingRowsPerTransaction = 2048;

// Stop and progress of a long grouping computation. Progress is told in rows
// of the pair pass, the part whose time grows with the embedding length.
struct GroupingControl {
  std::stop_token stop;
  std::function<void(std::size_t rows_done, std::size_t rows_total)> on_rows_measured;
  std::size_t rows_per_transaction = kGroupingRowsPerTransaction;
};

// Measures every pair once; empty when a stop was requested. The pairs'
// values are exactly those of scene_similarity: embeddings of one length are
// measured many pairs at a time, each sum still taken in order.
std::optional<ScenePairs> measure_scene_pairs(std::span<const SceneEmbeddingRow> rows,
                                              const GroupingControl& control);

}  // namespace lumvane::cull

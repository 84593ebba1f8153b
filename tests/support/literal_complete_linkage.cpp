/*
 * Builds a full distance matrix from embeddings and clusters it by complete linkage, done directly
 * and without shortcuts. `literal_distances` fills both halves of the matrix with one minus the
 * dot product, clamped so that each distance lies in [0, 2]. `literal_complete_linkage` starts
 * with one cluster per row. On each pass it merges the pair whose largest cross distance is
 * smallest, and it stops once that distance is over the threshold.
 */
#include "support/literal_complete_linkage.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumvane::testing {

FullDistances literal_distances(std::span<const cull::SceneEmbeddingRow> rows) {
  FullDistances d{rows.size(), std::vector<float>(rows.size() * rows.size(), 0.0f)};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      const auto& a = rows[i].embedding;
      const auto& b = rows[j].embedding;
      float sim = 0.0f;
      // Only the shorter embedding's length is used. An empty embedding gives a similarity of 0,
      // which is a distance of 1.
      for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) sim += a[k] * b[k];
      // A NaN sum stays NaN through the clamp and through the check below, and the linkage then
      // skips that pair.
      sim = std::clamp(sim, -1.0f, 1.0f);
      float dist = 1.0f - sim;
      if (dist < 0.0f) dist = 0.0f;
      d.cells[i * d.n + j] = dist;
      d.cells[j * d.n + i] = dist;
    }
  }
  return d;
}

std::vector<std::vector<std::size_t>> literal_complete_linkage(const FullDistances& distances, float threshold) {
  std::vector<std::vector<std::size_t>> clusters;
  for (std::size_t i = 0; i < distances.n; ++i) clusters.push_back({i});
  for (;;) {
    std::optional<std::size_t> best_a;
    std::size_t best_b = 0;
    float best_distance = 0.0f;
    for (std::size_t a = 0; a < clusters.size(); ++a) {
      for (std::size_t b = a + 1; b < clusters.size(); ++b) {
        std::optional<float> largest;
        for (std::size_t i : clusters[a]) {
          for (std::size_t j : clusters[b]) {
            const float d = distances.at(i, j);
            if (std::isnan(d)) continue;
            if (!largest || d > *largest) largest = d;
          }
        }
        if (!largest) continue;
        // The strict `<` means a tie keeps the pair found first, which is the one with the lowest
        // `a` and then the lowest `b`.
        if (!best_a || *largest < best_distance) {
          best_a = a;
          best_b = b;
          best_distance = *largest;
        }
      }
    }
    // The threshold is inclusive. With d(0,1)=0.1, d(0,2)=0.5, d(1,2)=0.3 and a threshold of 0.4,
    // {0,1} merges at 0.1. After that, {2} against {0,1} has a largest distance of 0.5, so the
    // passes stop with [[0,1],[2]].
    if (!best_a || best_distance > threshold) break;
    std::vector<std::size_t> merged = clusters[*best_a];
    merged.insert(merged.end(), clusters[best_b].begin(), clusters[best_b].end());
    std::sort(merged.begin(), merged.end());
    // `best_b` is always greater than `*best_a`, so erasing it first keeps the index of `best_a`
    // valid.
    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(best_b));
    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(*best_a));
    clusters.push_back(std::move(merged));
  }
  if (clusters.size() > 1) {
    // Each cluster is sorted, so `front()` is its smallest row index and the order between equal
    // sizes is well defined.
    std::stable_sort(clusters.begin(), clusters.end(), [](const auto& x, const auto& y) {
      if (x.size() != y.size()) return x.size() > y.size();
      return x.front() < y.front();
    });
  }
  return clusters;
}

}  // namespace lumvane::testing

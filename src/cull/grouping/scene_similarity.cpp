// Built with floating-point contraction off: a fused multiply-add would round
// differently from the in-order 32-bit sum that defines a similarity.
#include "cull/grouping/scene_similarity.h"

#include <algorithm>
#include <cstring>

namespace lumvane::cull {

namespace {

// Photos measured side by side against one row, one vector lane each: four
// registers of four lanes, so that the eight running sums of two rows stay
// in registers and their additions overlap.
constexpr std::size_t kLanes = 16;
using Quad = float __attribute__((vector_size(4 * sizeof(float))));

// Rows measured together, so that their embeddings stay in cache while the
// later photos stream past them.
constexpr std::size_t kRowsPerChunk = 64;

float clamp_similarity(float s) {
  if (s < -1.0f) return -1.0f;
  if (s > 1.0f) return 1.0f;
  return s;  // NaN stays NaN
}

// Sums x0 and x1 against the 16 embeddings of a lane block (dim × 16 floats,
// the photos side by side), each lane in order of k.
void dot_block(const float* x0, const float* x1, const float* block, std::size_t dim, float* out0, float* out1) {
  Quad a0 = {}, a1 = {}, a2 = {}, a3 = {};
  Quad b0 = {}, b1 = {}, b2 = {}, b3 = {};
  for (std::size_t k = 0; k < dim; ++k) {
    Quad y0, y1, y2, y3;
    const float* lanes = block + k * kLanes;
    std::memcpy(&y0, lanes, sizeof y0);
    std::memcpy(&y1, lanes + 4, sizeof y1);
    std::memcpy(&y2, lanes + 8, sizeof y2);
    std::memcpy(&y3, lanes + 12, sizeof y3);
    const float u = x0[k];
    const float v = x1[k];
    a0 += u * y0;
    a1 += u * y1;
    a2 += u * y2;
    a3 += u * y3;
    b0 += v * y0;
    b1 += v * y1;
    b2 += v * y2;
    b3 += v * y3;
  }
  const Quad sums0[4] = {a0, a1, a2, a3};
  const Quad sums1[4] = {b0, b1, b2, b3};
  std::memcpy(out0, sums0, sizeof sums0);
  std::memcpy(out1, sums1, sizeof sums1);
}

// Same-length embeddings: rows in chunks, later photos in lane blocks.
void measure_same_length(std::span<const SceneEmbeddingRow> rows, std::size_t dim, ScenePairs& pairs,
                         const GroupingControl& control, bool& stopped) {
  const std::size_t n = rows.size();
  std::vector<float> block(dim * kLanes);
  float sums[2][kLanes];
  for (std::size_t first = 0; first + 1 < n; first += kRowsPerChunk) {
    if (control.stop.stop_requested()) {
      stopped = true;
      return;
    }
    const std::size_t last = std::min(n - 1, first + kRowsPerChunk);  // rows [first, last)
    for (std::size_t b0 = (first + 1) / kLanes * kLanes; b0 < n; b0 += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        const std::size_t j = b0 + l;
        for (std::size_t k = 0; k < dim; ++k) block[k * kLanes + l] = j < n ? rows[j].embedding[k] : 0.0f;
      }
      for (std::size_t i = first; i < last && i + 1 < b0 + kLanes; i += 2) {
        const std::size_t i1 = i + 1 < last ? i + 1 : i;
        dot_block(rows[i].embedding.data(), rows[i1].embedding.data(), block.data(), dim, sums[0], sums[1]);
        for (std::size_t r = 0; r < (i1 == i ? 1u : 2u); ++r) {
          const std::size_t row = i + r;
          for (std::size_t l = 0; l < kLanes; ++l) {
            const std::size_t j = b0 + l;
            if (j <= row || j >= n) continue;
            const float sim = clamp_similarity(sums[r][l]);
            pairs.distances.set(row, j, scene_distance(sim));
            if (sim >= kNearDuplicateSimilarity) pairs.near_duplicates.push_back({row, j, sim});
          }
        }
      }
    }
    if (control.on_rows_measured) control.on_rows_measured(last, n);
  }
}

void measure_mixed_lengths(std::span<const SceneEmbeddingRow> rows, ScenePairs& pairs,
                           const GroupingControl& control, bool& stopped) {
  const std::size_t n = rows.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (control.stop.stop_requested()) {
      stopped = true;
      return;
    }
    for (std::size_t j = i + 1; j < n; ++j) {
      const float sim = scene_similarity(rows[i].embedding, rows[j].embedding);
      pairs.distances.set(i, j, scene_distance(sim));
      if (sim >= kNearDuplicateSimilarity) pairs.near_duplicates.push_back({i, j, sim});
    }
    if (control.on_rows_measured) control.on_rows_measured(i + 1, n);
  }
}

}  // namespace

float scene_similarity(std::span<const float> a, std::span<const float> b) {
  const std::size_t len = std::min(a.size(), b.size());
  float sum = 0.0f;
  for (std::size_t k = 0; k < len; ++k) sum += a[k] * b[k];
  return clamp_similarity(sum);
}

float scene_distance(float similarity) {
  const float d = 1.0f - similarity;
  return d < 0.0f ? 0.0f : d;
}

SceneDistances::SceneDistances(std::size_t n) : n_(n), cells_(n < 2 ? 0 : n * (n - 1) / 2, 0.0f) {}

std::optional<ScenePairs> measure_scene_pairs(std::span<const SceneEmbeddingRow> rows,
                                              const GroupingControl& control) {
  ScenePairs pairs{SceneDistances(rows.size()), {}};
  const bool same_length = std::all_of(rows.begin(), rows.end(), [&](const SceneEmbeddingRow& r) {
    return r.embedding.size() == rows.front().embedding.size();
  });
  bool stopped = false;
  if (same_length && !rows.empty()) {
    measure_same_length(rows, rows.front().embedding.size(), pairs, control, stopped);
  } else {
    measure_mixed_lengths(rows, pairs, control, stopped);
  }
  if (stopped) return std::nullopt;
  // Chunks find pairs block by block; callers read them in scan order.
  std::sort(pairs.near_duplicates.begin(), pairs.near_duplicates.end(),
            [](const SimilarPair& x, const SimilarPair& y) { return x.i != y.i ? x.i < y.i : x.j < y.j; });
  return pairs;
}

}  // namespace lumvane::cull

/*
 * Turns near-duplicate pairs into groups. A union-find joins each pair's two positions, and
 * members are gathered per root, sorted by photo id and deduplicated. Groups are then emitted in
 * order of their lowest photo id. Each group writes its canonical photo first, then every other
 * member with its similarity to that photo.
 */
#include "cull/grouping/near_duplicates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace lumvane::cull {

namespace {

// Union-find over row positions, with path halving.
class Linked {
 public:
  explicit Linked(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t root(std::size_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void join(std::size_t x, std::size_t y) {
    x = root(x);
    y = root(y);
    // The smaller position becomes the root, so a root is never larger than any position joined
    // under it.
    if (x != y) parent_[std::max(x, y)] = std::min(x, y);
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

std::string duplicate_group_id(std::int64_t canonical_photo_id) { return "dup_" + std::to_string(canonical_photo_id); }

std::vector<DuplicateMember> near_duplicate_members(std::span<const SceneEmbeddingRow> rows,
                                                    std::span<const SimilarPair> pairs) {
  Linked linked(rows.size());
  for (const SimilarPair& p : pairs) linked.join(p.i, p.j);
  // Group root -> member positions, by photo id.
  std::map<std::size_t, std::vector<std::size_t>> groups;
  for (const SimilarPair& p : pairs) {
    // Only positions named by some pair are gathered, once per pair they appear in, so a photo in
    // three pairs is pushed three times until the unique step below.
    for (std::size_t x : {p.i, p.j}) groups[linked.root(x)].push_back(x);
  }
  std::vector<std::vector<std::size_t>> ordered;
  for (auto& [root, members] : groups) {
    std::sort(members.begin(), members.end(),
              [&](std::size_t x, std::size_t y) { return rows[x].photo_id < rows[y].photo_id; });
    members.erase(std::unique(members.begin(), members.end()), members.end());
    ordered.push_back(std::move(members));
  }
  std::sort(ordered.begin(), ordered.end(),
            [&](const auto& x, const auto& y) { return rows[x.front()].photo_id < rows[y.front()].photo_id; });

  std::vector<DuplicateMember> out;
  for (const std::vector<std::size_t>& members : ordered) {
    const std::size_t canonical = members.front();
    const std::int64_t canonical_id = rows[canonical].photo_id;
    const std::size_t first_out = out.size();
    // The canonical row's similarity is set only after the loop, once its closest member is known.
    out.push_back({canonical_id, canonical_id, 0.0f});
    float closest = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t k = 1; k < members.size(); ++k) {
      const float sim = scene_similarity(rows[members[k]].embedding, rows[canonical].embedding);
      out.push_back({rows[members[k]].photo_id, canonical_id, sim});
      if (!std::isnan(sim) && (std::isnan(closest) || sim > closest)) closest = sim;
    }
    // Stays NaN when every member's similarity is NaN; members at 0.98 and 0.99 give the canonical
    // row 0.99.
    out[first_out].similarity = closest;
  }
  return out;
}

}  // namespace lumvane::cull

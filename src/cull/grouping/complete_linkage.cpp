#include "cull/grouping/complete_linkage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <queue>

namespace lumvane::cull {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Each pair of clusters is in one of three states: live (a distance within
// the threshold), open (no numeric distance yet) or dead (beyond the
// threshold). Merging never makes a distance smaller, so a dead pair stays
// dead; two bit matrices hold the live and the open pairs.
class PairStates {
 public:
  explicit PairStates(std::size_t n) : words_((n + 63) / 64), live_(n * words_), open_(n * words_) {}

  std::size_t words() const { return words_; }
  std::uint64_t* live(std::size_t row) { return live_.data() + row * words_; }
  std::uint64_t* open(std::size_t row) { return open_.data() + row * words_; }

  static bool test(const std::uint64_t* row, std::size_t col) { return (row[col / 64] >> (col % 64)) & 1u; }
  static void put(std::uint64_t* row, std::size_t col, bool on) {
    const std::uint64_t bit = std::uint64_t{1} << (col % 64);
    row[col / 64] = on ? (row[col / 64] | bit) : (row[col / 64] & ~bit);
  }

 private:
  std::size_t words_;
  std::vector<std::uint64_t> live_;
  std::vector<std::uint64_t> open_;
};

// Calls f(col) for every set bit of the row, ascending.
template <class F>
void for_each_bit(const std::uint64_t* row, std::size_t words, F&& f) {
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t bits = row[w]; bits != 0; bits &= bits - 1) f(w * 64 + std::countr_zero(bits));
  }
}

// Where a pair stands in the plain method's choice: by distance, then by the
// list positions of its two clusters. A cluster's stamp orders it as the list
// does: the first clusters in photo order, each merged one after all others.
struct PairKey {
  float distance = 0.0f;
  std::uint64_t first = 0;
  std::uint64_t second = 0;

  bool operator<(const PairKey& o) const {
    if (distance != o.distance) return distance < o.distance;
    if (first != o.first) return first < o.first;
    return second < o.second;
  }
};

// A cluster's place in the queue of candidates: its key when pushed.
struct Candidate {
  PairKey key;
  std::size_t cluster = 0;
  std::uint64_t stamp = 0;
  // The queue's top is the smallest key.
  bool operator<(const Candidate& o) const { return o.key < key; }
};

class Clustering {
 public:
  Clustering(SceneDistances& d, float threshold)
      : d_(d),
        n_(d.size()),
        states_(n_),
        stamp_(n_),
        members_(n_),
        partner_(n_, kNone),
        partner_stamp_(n_),
        key_(n_),
        active_(n_, true) {
    for (std::size_t i = 0; i < n_; ++i) {
      stamp_[i] = i;
      members_[i] = {i};
    }
    next_stamp_ = n_;
    for (std::size_t i = 0; i + 1 < n_; ++i) {
      const std::span<const float> row = d_.upper_row(i);
      for (std::size_t k = 0; k < row.size(); ++k) {
        const std::size_t j = i + 1 + k;
        if (std::isnan(row[k])) {
          mark(i, j, states_.open(i), states_.open(j));
        } else if (row[k] <= threshold) {
          mark(i, j, states_.live(i), states_.live(j));
          offer(i, j, row[k]);
          offer(j, i, row[k]);
        }
      }
    }
    for (std::size_t c = 0; c < n_; ++c) queue_candidate(c);
  }

  // The pair with the smallest key merges. A cluster's queued key is a lower
  // bound of its nearest pair's: merging never brings clusters closer, and a
  // merged cluster comes after every other. So when the top cluster's partner
  // is still the one it was found with, no pair has a smaller key; when it
  // merged meanwhile, the top cluster alone looks for a new nearest one.
  // Nobody else rescans on a merge, which kept a burst of near-identical
  // frames from costing n³.
  bool merge_nearest() {
    while (!queue_.empty()) {
      const Candidate top = queue_.top();
      queue_.pop();
      const std::size_t c = top.cluster;
      // Merged away since, or queued again with a newer key.
      if (!active_[c] || stamp_[c] != top.stamp || partner_[c] == kNone || top.key < key_[c] || key_[c] < top.key) {
        continue;
      }
      const std::size_t p = partner_[c];
      if (active_[p] && stamp_[p] == partner_stamp_[c]) {
        merge(c, p);
        return true;
      }
      find_partner(c);
      queue_candidate(c);
    }
    return false;
  }

  std::vector<std::vector<std::size_t>> clusters() {
    std::vector<std::vector<std::size_t>> out;
    for (std::size_t c = 0; c < n_; ++c) {
      if (active_[c]) out.push_back(std::move(members_[c]));
    }
    return out;
  }

 private:
  static void mark(std::size_t i, std::size_t j, std::uint64_t* row_i, std::uint64_t* row_j) {
    PairStates::put(row_i, j, true);
    PairStates::put(row_j, i, true);
  }

  PairKey key(std::size_t c, std::size_t x, float distance) const {
    return {distance, std::min(stamp_[c], stamp_[x]), std::max(stamp_[c], stamp_[x])};
  }

  void offer(std::size_t c, std::size_t x, float distance) {
    const PairKey k = key(c, x, distance);
    if (partner_[c] == kNone || k < key_[c]) {
      partner_[c] = x;
      partner_stamp_[c] = stamp_[x];
      key_[c] = k;
    }
  }

  void queue_candidate(std::size_t c) {
    if (partner_[c] != kNone) queue_.push({key_[c], c, stamp_[c]});
  }

  void find_partner(std::size_t c) {
    partner_[c] = kNone;
    for_each_bit(states_.live(c), states_.words(), [&](std::size_t x) { offer(c, x, d_.at(c, x)); });
  }

  // The merged cluster takes a's slot and a new stamp; b's slot empties.
  void merge(std::size_t a, std::size_t b) {
    const std::size_t words = states_.words();
    std::uint64_t* live_a = states_.live(a);
    std::uint64_t* open_a = states_.open(a);
    std::uint64_t* live_b = states_.live(b);
    std::uint64_t* open_b = states_.open(b);
    touched_.assign(words, 0);
    for (std::size_t w = 0; w < words; ++w) {
      touched_[w] = live_a[w] | open_a[w] | live_b[w] | open_b[w];
      // Live: live on one side and live or open on the other. Open: open on both.
      const std::uint64_t live = (live_a[w] & (live_b[w] | open_b[w])) | (open_a[w] & live_b[w]);
      const std::uint64_t open = open_a[w] & open_b[w];
      // Distances first, while a's and b's states still tell which side holds one.
      for (std::uint64_t bits = live; bits != 0; bits &= bits - 1) {
        const std::size_t c = w * 64 + std::countr_zero(bits);
        if (c == a || c == b) continue;
        const bool from_a = PairStates::test(live_a, c);
        const bool from_b = PairStates::test(live_b, c);
        const float da = from_a ? d_.at(a, c) : 0.0f;
        const float db = from_b ? d_.at(b, c) : 0.0f;
        d_.set(a, c, from_a && from_b ? std::max(da, db) : (from_a ? da : db));
      }
      live_a[w] = live;
      open_a[w] = open;
      live_b[w] = 0;
      open_b[w] = 0;
    }
    PairStates::put(live_a, a, false);
    PairStates::put(open_a, a, false);
    PairStates::put(live_a, b, false);
    PairStates::put(open_a, b, false);
    PairStates::put(touched_.data(), a, false);
    PairStates::put(touched_.data(), b, false);
    for_each_bit(touched_.data(), words, [&](std::size_t c) {
      PairStates::put(states_.live(c), a, PairStates::test(live_a, c));
      PairStates::put(states_.open(c), a, PairStates::test(open_a, c));
      PairStates::put(states_.live(c), b, false);
      PairStates::put(states_.open(c), b, false);
    });

    std::vector<std::size_t> merged;
    merged.reserve(members_[a].size() + members_[b].size());
    std::merge(members_[a].begin(), members_[a].end(), members_[b].begin(), members_[b].end(),
               std::back_inserter(merged));
    members_[a] = std::move(merged);
    members_[b] = {};
    stamp_[a] = next_stamp_++;
    partner_[b] = kNone;
    active_[b] = false;
    // Those whose nearest partner was a or b look again when their turn
    // comes (merge_nearest); the merged cluster is never nearer to anyone
    // than a or b was.
    find_partner(a);
    queue_candidate(a);
  }

  SceneDistances& d_;
  std::size_t n_;
  PairStates states_;
  std::vector<std::uint64_t> stamp_;
  std::uint64_t next_stamp_ = 0;
  std::vector<std::vector<std::size_t>> members_;
  std::vector<std::size_t> partner_;
  std::vector<std::uint64_t> partner_stamp_;  // the partner's stamp when found
  std::vector<PairKey> key_;                  // of (c, partner_[c])
  std::vector<bool> active_;                  // occupied slots
  std::priority_queue<Candidate> queue_;
  std::vector<std::uint64_t> touched_;
};

}  // namespace

std::optional<std::vector<std::vector<std::size_t>>> complete_linkage_clusters(SceneDistances& distances,
                                                                               float threshold,
                                                                               std::stop_token stop) {
  Clustering clustering(distances, threshold);
  while (clustering.merge_nearest()) {
    if (stop.stop_requested()) return std::nullopt;
  }
  return clustering.clusters();
}

}  // namespace lumvane::cull

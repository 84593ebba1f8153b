/*
 * Groups an album's scene embeddings in several steps. One pass measures every pair's distance and
 * collects near-duplicate pairs, complete-linkage clustering cuts the distances at the threshold,
 * and the clusters are ordered largest first. Each cluster's photos are then scored from their
 * statistics rows and ranked best first. Each photo also gets a reason record naming its
 * capture-order neighbours inside the cluster and their similarities. A stop request during the
 * pair pass or the clustering makes group_scenes return nothing.
 */
#include "cull/grouping/scene_grouping.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/json_numbers.h"
#include "cull/grouping/complete_linkage.h"

namespace lumvane::cull {

namespace {

constexpr const char* kAlgorithm = "complete_linkage_diameter";

// A NaN fails both tests and is returned unchanged.
double clamp01(double x) {
  if (x < 0.0) return 0.0;
  if (x > 1.0) return 1.0;
  return x;
}

// Keys in ascending byte order, no white space; the optional neighbours only
// where the photo has one in time order.
struct ReasonFields {
  float distance_threshold;
  std::size_t group_size;
  std::optional<std::int64_t> next_photo_id;
  double overall;
  std::optional<std::int64_t> prev_photo_id;
  float sim_next;
  float sim_prev;
};

// Each neighbour's id and similarity are written or left out together, both keyed on whether that
// neighbour exists.
std::string reason_json(const ReasonFields& r) {
  std::string out = "{\"algorithm\":\"";
  out += kAlgorithm;
  out += "\",\"distance_threshold\":";
  base::append_float64_json(out, static_cast<double>(r.distance_threshold));
  out += ",\"group_size\":" + std::to_string(r.group_size);
  if (r.next_photo_id) out += ",\"next_photo_id\":" + std::to_string(*r.next_photo_id);
  out += ",\"overall\":";
  base::append_float64_json(out, r.overall);
  if (r.prev_photo_id) out += ",\"prev_photo_id\":" + std::to_string(*r.prev_photo_id);
  if (r.next_photo_id) {
    out += ",\"sim_next\":";
    base::append_float64_json(out, static_cast<double>(r.sim_next));
  }
  if (r.prev_photo_id) {
    out += ",\"sim_prev\":";
    base::append_float64_json(out, static_cast<double>(r.sim_prev));
  }
  out += '}';
  return out;
}

// Largest first; equal sizes by their earliest photo. Clusters never share a
// photo, so the order is total.
void order_clusters(std::vector<std::vector<std::size_t>>& clusters) {
  std::stable_sort(clusters.begin(), clusters.end(), [](const auto& x, const auto& y) {
    if (x.size() != y.size()) return x.size() > y.size();
    // front() is the earliest photo because clusters hold positions in ascending order, the same
    // order the lower_bound in append_group relies on.
    return x.front() < y.front();
  });
}

void append_group(std::span<const std::size_t> cluster, std::span<const SceneEmbeddingRow> rows,
                  const StatsByPhotoId& stats, float threshold, std::optional<ExposureSensitivity> sensitivity,
                  std::vector<SceneGroupAssignment>& out) {
  // Taken from the cluster's earliest photo, so the id does not change with how the members rank.
  const std::string group_id = "scene_" + std::to_string(rows[cluster.front()].photo_id);
  std::vector<std::pair<std::size_t, double>> ranked = rank_group_members(cluster, rows, stats, sensitivity);
  // Highest score first; equal scores keep time order. A score that is not a
  // number goes last rather than breaking the order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
    // NaN sorts after every number, and two NaNs compare equal, so stable_sort keeps them in time
    // order.
    if (std::isnan(x.second) || std::isnan(y.second)) return !std::isnan(x.second) && std::isnan(y.second);
    return x.second > y.second;
  });
  for (std::size_t r = 0; r < ranked.size(); ++r) {
    const auto [index, score] = ranked[r];
    // The photo's place in the sorted cluster, so its neighbours are the members just before and
    // after it in capture order, not its neighbours in rank.
    const std::size_t at = static_cast<std::size_t>(std::lower_bound(cluster.begin(), cluster.end(), index) -
                                                    cluster.begin());
    // The similarities stay 0.0 for a missing neighbour, but reason_json then leaves them out.
    ReasonFields reason{threshold, cluster.size(), std::nullopt, score, std::nullopt, 0.0f, 0.0f};
    if (at > 0) {
      const std::size_t prev = cluster[at - 1];
      reason.prev_photo_id = rows[prev].photo_id;
      reason.sim_prev = scene_similarity(rows[index].embedding, rows[prev].embedding);
    }
    if (at + 1 < cluster.size()) {
      const std::size_t next = cluster[at + 1];
      reason.next_photo_id = rows[next].photo_id;
      reason.sim_next = scene_similarity(rows[index].embedding, rows[next].embedding);
    }
    // Ranks start at 1: r = 0, the highest score, is stored as rank 1.
    out.push_back({group_id, rows[index].photo_id, static_cast<std::uint32_t>(r + 1), reason_json(reason)});
  }
}

}  // namespace

double group_photo_quality(const GroupingStatsRow& s, std::optional<ExposureSensitivity> sensitivity) {
  // Sharpness 200 or more earns the full 0.4; sharpness 100 gives 0.4 × 0.5 = 0.2.
  const double sharpness_term = 0.4 * clamp01(s.sharpness / 200.0);
  // With a face, detection score 1.0 and face sharpness 100 give 0.35 × (0.6 + 0.4 × 0.5) = 0.28.
  const double face_term = s.face_count >= 1
                               ? 0.35 * (0.6 * clamp01(s.mean_det_score) + 0.4 * clamp01(s.mean_face_sharpness / 200.0))
                               : 0.1225;
  // Faces or people give 0.2125, other objects alone 0.1375, nothing 0.1; the most the sum can
  // reach is 0.4 + 0.35 + 0.2125 = 0.9625.
  double subject_term = 0.1;
  if (s.face_count >= 1 || s.person_objects >= 1) {
    subject_term = 0.2125;
  } else if (s.other_objects >= 1) {
    subject_term = 0.1375;
  }
  double quality = sharpness_term + face_term + subject_term;
  // Closed eyes scale the whole score: 0.8 becomes 0.44.
  if (s.has_closed_eyes) quality *= 0.55;
  // Without a sensitivity the exposure values are never read.
  if (!sensitivity) return quality;

  // Over or under exposed as the cull policy judges it: both ends clipped
  // without an exposure score reads as contrast, not as a bad frame.
  const bool badly_exposed =
      assess_exposure(*sensitivity, s.exposure_score, s.black_score, s.white_score).verdict != ExposureVerdict::None;
  return badly_exposed ? quality * exposure_thresholds(*sensitivity).penalty : quality;
}

std::vector<std::pair<std::size_t, double>> rank_group_members(std::span<const std::size_t> members,
                                                               std::span<const SceneEmbeddingRow> embeddings,
                                                               const StatsByPhotoId& stats,
                                                               std::optional<ExposureSensitivity> sensitivity) {
  std::vector<std::pair<std::size_t, double>> scored;
  scored.reserve(members.size());
  for (std::size_t index : members) {
    auto found = stats.find(embeddings[index].photo_id);
    // A photo without a statistics row scores 0.0, below any photo with a positive score.
    scored.emplace_back(index, found == stats.end() ? 0.0 : group_photo_quality(*found->second, sensitivity));
  }
  return scored;
}

std::optional<SceneGrouping> group_scenes(std::span<const SceneEmbeddingRow> embeddings,
                                          std::span<const GroupingStatsRow> stats, float distance_threshold,
                                          std::optional<ExposureSensitivity> sensitivity,
                                          const GroupingControl& control) {
  SceneGrouping grouping;
  // An empty input returns an empty grouping rather than nullopt, which would read as a stop.
  if (embeddings.empty()) return grouping;
  std::vector<std::vector<std::size_t>> clusters;
  {
    std::optional<ScenePairs> pairs = measure_scene_pairs(embeddings, control);
    if (!pairs) return std::nullopt;
    auto found = complete_linkage_clusters(pairs->distances, distance_threshold, control.stop);
    if (!found) return std::nullopt;
    clusters = std::move(*found);
    grouping.near_duplicates = std::move(pairs->near_duplicates);
  }  // the distances go before the records are built
  order_clusters(clusters);

  StatsByPhotoId by_id;
  // by_id points into stats, so stats must outlive it; emplace keeps the first row when a photo id
  // repeats.
  for (const GroupingStatsRow& row : stats) by_id.emplace(row.photo_id, &row);
  grouping.assignments.reserve(embeddings.size());
  for (const auto& cluster : clusters) {
    append_group(cluster, embeddings, by_id, distance_threshold, sensitivity, grouping.assignments);
  }
  return grouping;
}

std::vector<SceneGroupAssignment> cluster_scene_embeddings(std::span<const SceneEmbeddingRow> embeddings,
                                                           std::span<const GroupingStatsRow> stats,
                                                           float distance_threshold,
                                                           std::optional<ExposureSensitivity> sensitivity) {
  // The default control's stop token never requests a stop, and it has no progress callback.
  std::optional<SceneGrouping> grouping = group_scenes(embeddings, stats, distance_threshold, sensitivity, {});
  return grouping ? std::move(grouping->assignments) : std::vector<SceneGroupAssignment>{};
}

GroupingCounts summarize_scene_groups(std::span<const SceneGroupAssignment> assignments) {
  std::map<std::string_view, std::uint64_t> sizes;
  // The string views point into the assignments, which outlive the map.
  for (const SceneGroupAssignment& a : assignments) ++sizes[a.group_scene_id];
  GroupingCounts counts;
  counts.n_groups = sizes.size();
  for (const auto& [id, size] : sizes) {
    counts.largest_group = std::max(counts.largest_group, size);
    // Group sizes 3, 1 and 1 give 3 groups, largest 3 and 2 singletons.
    if (size == 1) ++counts.n_singletons;
  }
  return counts;
}

}  // namespace lumvane::cull

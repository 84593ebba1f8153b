// The grouping phase of a cull run: the album's scene groups, ranks and
// reasons stored for the run, the grouping summary on the run, and the
// near-duplicate pairs and groups among the same embeddings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cull/features/feature_store_reads.h"
#include "cull/grouping/scene_grouping.h"
#include "cull/scoring/exposure.h"
#include "db/shared_db.h"

namespace lumvane::cull {

inline constexpr const char* kGroupingStopped = "grouping stopped";

// One row per indexed photo of the album, by photo id: its quality values
// (0.0 sharpness and no exposure values without a quality row), face counts
// and means, closed eyes, and its "person" and other objects (class names
// compared lower-cased).
db::DbResult<std::vector<GroupingStatsRow>> load_grouping_stats(db::Connection& conn, std::int64_t album_id);

// {"distance_threshold":..,"largest_group":..,"n_groups":..,"n_photos":..,"n_singletons":..}
std::string grouping_config_json(float distance_threshold, std::size_t n_photos, const GroupingCounts& counts);

// "[cull] grouping dinov2 complete_linkage dist_thr=0.100 n=.. groups=.. largest=.. singletons=.."
std::string grouping_summary_line(float distance_threshold, std::size_t n_photos, const GroupingCounts& counts);

// Runs the grouping phase for the run. The embeddings are the album's, of the
// scene model given by its registry id, in capture order (the runner skips the
// phase when there are none).
//
// The catalogue is locked only to read the statistics and, after the work, to
// write: the groups, the summary, the pairs and the duplicates, in
// transactions of at most control.rows_per_transaction rows, so commands get
// the connection between them. On an error the transactions before it stay.
// An existing group row of the run keeps its group_person_id; a duplicate
// pair found by an earlier run of the album is updated. A stop request ends
// the call with kGroupingStopped, nothing written. Safe to call from any
// thread; blocks for the length of the computation.
db::DbStatus write_scene_groups(const db::SharedDb& db, std::int64_t cull_run_id, std::int64_t album_id,
                                std::span<const SceneEmbeddingRow> embeddings, std::int64_t scene_model_registry_id,
                                float distance_threshold, std::optional<ExposureSensitivity> sensitivity,
                                const GroupingControl& control = {});

}  // namespace lumvane::cull

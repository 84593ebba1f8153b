// Reads of a cull run's results for the front-end: result rows with the
// user's overrides folded in, scene groups, near-duplicates and a grouping
// summary. None of them writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db_error.h"
#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::cull {

// One photo's result; the effective rating, label and colour are the user's
// where set, column by column. Ratings are clamped to 0..5.
struct CullResultRow {
  std::int64_t photo_id = 0;
  std::uint8_t rating = 0;
  std::string label;
  std::optional<std::string> label_reason;
  std::optional<std::string> confidence_band;
  bool has_closed_eyes = false;
  std::string ai_label;
  std::uint8_t ai_rating = 0;
  std::string ai_color;
  std::optional<std::string> user_label;
  std::optional<std::uint8_t> user_rating;
  std::optional<std::string> user_color;
  std::string color;
  std::optional<double> photo_sharpness;
  std::optional<double> face_sharpness;
  std::optional<std::string> user_flag;
  std::optional<nlohmann::json> scores_json;  // none when absent or not valid JSON
};

struct SceneGroupMember {
  std::int64_t photo_id = 0;
  std::int32_t group_rank = 0;
  std::optional<std::uint32_t> group_size;
  std::optional<float> distance_threshold;
  std::optional<double> overall_score;
  std::optional<std::string> algorithm;
  std::optional<float> sim_prev;
  std::optional<float> sim_next;
  std::optional<std::int64_t> prev_photo_id;
  std::optional<std::int64_t> next_photo_id;
  std::optional<std::string> prev_name;
  std::optional<std::string> next_name;
};

struct SceneGroup {
  std::string group_id;
  std::uint32_t group_size = 0;
  std::optional<float> distance_threshold;
  std::optional<std::string> algorithm;
  std::vector<SceneGroupMember> members;
};

struct DuplicatePair {
  std::int64_t photo_id = 0;
  std::int64_t peer_photo_id = 0;
  float similarity = 0.0F;
};

struct CullRunDebugSummary {
  std::int64_t cull_run_id = 0;
  std::optional<float> distance_threshold;
  std::int64_t n_photos = 0;
  std::int64_t n_groups = 0;
  std::int64_t n_singletons = 0;
  std::int64_t largest_group = 0;
  std::int64_t duplicate_count = 0;
};

// The stem of a file name: after the last slash or backslash, without its
// final extension (a leading dot starts none); the whole text when the stem
// would be empty.
std::string photo_display_name(std::string_view file_name);

// The run's result rows by photo id; empty unless the run is 'completed'.
// "Query returned no rows" for a run id without a row.
db::DbResult<std::vector<CullResultRow>> load_cull_results(db::Connection& conn, std::int64_t cull_run_id);
// Groups in byte order of their ids, members by rank (NULL as 0), then photo.
db::DbResult<std::vector<SceneGroup>> load_scene_groups(db::Connection& conn, std::int64_t cull_run_id);
// Pairs of a duplicate and its canonical photo, by photo id.
db::DbResult<std::vector<DuplicatePair>> load_duplicate_pairs(db::Connection& conn, std::int64_t cull_run_id);
// Every photo of the run's duplicate sets, canonical ones included, by id.
db::DbResult<std::vector<std::int64_t>> load_duplicate_photo_ids(db::Connection& conn, std::int64_t cull_run_id);
// The grouping configuration's counts, counted again from the group rows
// when it names neither photos nor groups. A run without configuration
// (missing, NULL or not JSON) has none. Holds the lock for all its queries.
db::DbResult<CullRunDebugSummary> load_run_debug_summary(const db::SharedDb& db, std::int64_t cull_run_id);

nlohmann::ordered_json to_json(const CullResultRow& row);
nlohmann::ordered_json to_json(const SceneGroupMember& member);
nlohmann::ordered_json to_json(const SceneGroup& group);
nlohmann::ordered_json to_json(const DuplicatePair& pair);
nlohmann::ordered_json to_json(const CullRunDebugSummary& summary);

}  // namespace lumvane::cull

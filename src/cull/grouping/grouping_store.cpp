#include "cull/grouping/grouping_store.h"

#include <algorithm>
#include <cstdio>

#include "base/debug_log.h"
#include "base/json_numbers.h"
#include "cull/grouping/near_duplicates.h"

namespace lumvane::cull {

namespace {

constexpr const char* kStatsSql =
    "SELECT p.id, COALESCE(q.sharpness_score, 0.0), "
    "(SELECT COUNT(*) FROM photo_faces f WHERE f.photo_id = p.id), "
    "COALESCE((SELECT AVG(f.det_score) FROM photo_faces f WHERE f.photo_id = p.id), 0.0), "
    "COALESCE((SELECT AVG(f.sharpness_score) FROM photo_faces f WHERE f.photo_id = p.id), 0.0), "
    "(SELECT COUNT(*) FROM photo_faces f WHERE f.photo_id = p.id AND f.eyes_closed = 1), "
    "(SELECT COUNT(*) FROM photo_objects o WHERE o.photo_id = p.id AND LOWER(o.class_name) = 'person'), "
    "(SELECT COUNT(*) FROM photo_objects o WHERE o.photo_id = p.id AND LOWER(o.class_name) <> 'person'), "
    "q.exposure_score, q.black_score, q.white_score "
    "FROM photos p LEFT JOIN photo_quality q ON q.photo_id = p.id "
    "WHERE p.album_id = ?1 AND p.status = 'indexed' ORDER BY p.id";

constexpr const char* kUpsertGroupSql =
    "INSERT INTO photo_cull_groups (photo_id, cull_run_id, album_id, group_scene_id, group_person_id, "
    "group_combined_id, group_rank, group_reason_json) VALUES (?1, ?2, ?3, ?4, NULL, ?4, ?5, ?6) "
    "ON CONFLICT (photo_id, cull_run_id) DO UPDATE SET group_scene_id = excluded.group_scene_id, "
    "group_combined_id = excluded.group_combined_id, group_rank = excluded.group_rank, "
    "group_reason_json = excluded.group_reason_json";

constexpr const char* kUpsertPairSql =
    "INSERT INTO photo_duplicate_pairs (album_id, photo_id_a, photo_id_b, similarity, model_registry_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (album_id, photo_id_a, photo_id_b) DO UPDATE SET "
    "similarity = excluded.similarity, model_registry_id = excluded.model_registry_id";

constexpr const char* kUpsertDuplicateSql =
    "INSERT INTO photo_duplicates (photo_id, cull_run_id, album_id, canonical_photo_id, duplicate_group_id, "
    "similarity) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (photo_id, cull_run_id) DO UPDATE SET "
    "canonical_photo_id = excluded.canonical_photo_id, duplicate_group_id = excluded.duplicate_group_id, "
    "similarity = excluded.similarity";

db::DbStatus execute(db::Connection& conn, const char* sql, db::SqlParams params) {
  if (auto r = conn.execute(sql, params); !r) return r.error();
  return db::DbStatus::ok();
}

// Widened to a double, as every 32-bit value in the catalogue's reals.
double widened(float v) { return static_cast<double>(v); }

struct GroupingWrites {
  std::int64_t cull_run_id;
  std::int64_t album_id;
  std::int64_t scene_model_registry_id;
  std::span<const SceneEmbeddingRow> embeddings;
  const SceneGrouping& grouping;
  std::string config_json;
};

db::DbStatus store_grouping(db::Connection& conn, const GroupingWrites& w) {
  for (const SceneGroupAssignment& a : w.grouping.assignments) {
    if (auto s = execute(conn, kUpsertGroupSql,
                         {a.photo_id, w.cull_run_id, w.album_id, a.group_scene_id, a.group_rank, a.group_reason_json});
        !s) {
      return s;
    }
  }
  // The summary is informative only: a failure to store it is not the run's.
  (void)conn.execute("UPDATE cull_runs SET grouping_config_json = ?1, updated_at = datetime('now') WHERE id = ?2",
                     {w.config_json, w.cull_run_id});
  for (const SimilarPair& p : w.grouping.near_duplicates) {
    const std::int64_t a = std::min(w.embeddings[p.i].photo_id, w.embeddings[p.j].photo_id);
    const std::int64_t b = std::max(w.embeddings[p.i].photo_id, w.embeddings[p.j].photo_id);
    if (auto s = execute(conn, kUpsertPairSql, {w.album_id, a, b, widened(p.similarity), w.scene_model_registry_id});
        !s) {
      return s;
    }
  }
  for (const DuplicateMember& m : near_duplicate_members(w.embeddings, w.grouping.near_duplicates)) {
    if (auto s = execute(conn, kUpsertDuplicateSql,
                         {m.photo_id, w.cull_run_id, w.album_id, m.canonical_photo_id,
                          duplicate_group_id(m.canonical_photo_id), widened(m.similarity)});
        !s) {
      return s;
    }
  }
  return db::DbStatus::ok();
}

}  // namespace

db::DbResult<std::vector<GroupingStatsRow>> load_grouping_stats(db::Connection& conn, std::int64_t album_id) {
  return conn.query_rows(kStatsSql, {album_id}, [](const db::Row& row) {
    GroupingStatsRow s;
    s.photo_id = row.int64(0);
    s.sharpness = row.real(1);
    s.face_count = row.int64(2);
    s.mean_det_score = row.real(3);
    s.mean_face_sharpness = row.real(4);
    s.has_closed_eyes = row.int64(5) > 0;
    s.person_objects = row.int64(6);
    s.other_objects = row.int64(7);
    s.exposure_score = row.optional_real(8);
    s.black_score = row.optional_real(9);
    s.white_score = row.optional_real(10);
    return s;
  });
}

std::string grouping_config_json(float distance_threshold, std::size_t n_photos, const GroupingCounts& counts) {
  std::string out = "{\"distance_threshold\":";
  base::append_float64_json(out, widened(distance_threshold));
  out += ",\"largest_group\":" + std::to_string(counts.largest_group);
  out += ",\"n_groups\":" + std::to_string(counts.n_groups);
  out += ",\"n_photos\":" + std::to_string(n_photos);
  out += ",\"n_singletons\":" + std::to_string(counts.n_singletons);
  out += '}';
  return out;
}

std::string grouping_summary_line(float distance_threshold, std::size_t n_photos, const GroupingCounts& counts) {
  char threshold[32];
  std::snprintf(threshold, sizeof threshold, "%.3f", widened(distance_threshold));
  return std::string("[cull] grouping dinov2 complete_linkage dist_thr=") + threshold +
         " n=" + std::to_string(n_photos) + " groups=" + std::to_string(counts.n_groups) +
         " largest=" + std::to_string(counts.largest_group) + " singletons=" + std::to_string(counts.n_singletons);
}

db::DbStatus write_scene_groups(const db::SharedDb& db, std::int64_t cull_run_id, std::int64_t album_id,
                                std::span<const SceneEmbeddingRow> embeddings, std::int64_t scene_model_registry_id,
                                float distance_threshold, std::optional<ExposureSensitivity> sensitivity,
                                const GroupingControl& control) {
  auto stats = db::with_conn(db, [&](db::Connection& conn) { return load_grouping_stats(conn, album_id); });
  if (!stats) return stats.error();

  // The lock is free while the pairs are measured and clustered: commands
  // and workers go on meanwhile.
  std::optional<SceneGrouping> grouping =
      group_scenes(embeddings, *stats, distance_threshold, sensitivity, control);
  if (!grouping) return db::DbError::message(kGroupingStopped);
  const GroupingCounts counts = summarize_scene_groups(grouping->assignments);
  base::push_debug_log(grouping_summary_line(distance_threshold, embeddings.size(), counts));

  const GroupingWrites writes{cull_run_id,          album_id, scene_model_registry_id, embeddings, *grouping,
                              grouping_config_json(distance_threshold, embeddings.size(), counts)};
  return db::with_conn(db, [&](db::Connection& conn) {
    return db::in_transaction(conn, db::TransactionBehavior::Immediate,
                              [&](db::Connection& c) { return store_grouping(c, writes); });
  });
}

}  // namespace lumvane::cull

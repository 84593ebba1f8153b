/*
 * Loads per-photo quality, face and object stats, has group_scenes measure and cluster the scene
 * embeddings while no connection is held, and then writes the results. The writes go in a fixed
 * order: group assignments, the run's grouping summary, the near-duplicate pairs (whole multi-row
 * statements first, then one statement for the remainder), and last the duplicate membership
 * derived from those pairs. Every write except the summary goes through write_in_batches, which
 * commits in short transactions and yields the connection between them. One CheckpointsOffLock
 * spans all of these writes.
 */
#include "cull/grouping/grouping_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>

#include "base/debug_log.h"
#include "base/json_numbers.h"
#include "cull/grouping/near_duplicates.h"
#include "db/checkpoint_off_lock.h"

namespace lumvane::cull {

namespace {

// Gives one row per indexed photo of the album, by ascending id. Photos without a quality row get
// sharpness 0 and NULL exposure, black and white scores, and photos without faces get face
// averages of 0.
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

// ?4 fills both the scene and the combined group id, and the person group stays NULL. Writing
// again for the same photo and run updates the row in place.
constexpr const char* kUpsertGroupSql =
    "INSERT INTO photo_cull_groups (photo_id, cull_run_id, album_id, group_scene_id, group_person_id, "
    "group_combined_id, group_rank, group_reason_json) VALUES (?1, ?2, ?3, ?4, NULL, ?4, ?5, ?6) "
    "ON CONFLICT (photo_id, cull_run_id) DO UPDATE SET group_scene_id = excluded.group_scene_id, "
    "group_combined_id = excluded.group_combined_id, group_rank = excluded.group_rank, "
    "group_reason_json = excluded.group_reason_json";

// Pairs go in statements of many rows: a burst has millions of them, and
// SQLite inserts a statement's rows without searching its indexes from the
// top for each.
constexpr std::size_t kPairsPerStatement = 64;

// Builds one INSERT of `rows` value tuples with five placeholders each; for example, rows=3 gives
// 15 placeholders. A conflict on the album and pair ids updates the similarity and the model.
std::string upsert_pairs_sql(std::size_t rows) {
  std::string sql =
      "INSERT INTO photo_duplicate_pairs (album_id, photo_id_a, photo_id_b, similarity, model_registry_id) VALUES ";
  for (std::size_t r = 0; r < rows; ++r) sql += r == 0 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)";
  sql += " ON CONFLICT (album_id, photo_id_a, photo_id_b) DO UPDATE SET "
         "similarity = excluded.similarity, model_registry_id = excluded.model_registry_id";
  return sql;
}

constexpr const char* kUpsertDuplicateSql =
    "INSERT INTO photo_duplicates (photo_id, cull_run_id, album_id, canonical_photo_id, duplicate_group_id, "
    "similarity) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (photo_id, cull_run_id) DO UPDATE SET "
    "canonical_photo_id = excluded.canonical_photo_id, duplicate_group_id = excluded.duplicate_group_id, "
    "similarity = excluded.similarity";

// Widened to a double, as every 32-bit value in the catalogue's reals.
double widened(float v) { return static_cast<double>(v); }

// The longest a batch waits for commands that want the connection meanwhile.
constexpr std::chrono::milliseconds kMaxWaitForWaitingUsers{100};

// Runs `sql` once for each of rows [0, count), bound by bind_and_run, in
// transactions of at most rows_per_transaction rows, each under its own
// hold of the lock; between two, threads waiting for the connection go
// first. A burst of near-identical frames has millions of pairs: one hold
// for all of them froze every command for its length.
using BindAndRun = std::function<db::DbResult<std::int64_t>(db::Statement&, std::size_t)>;

// Each batch runs in an Immediate transaction with a cached statement and stops at the first
// failing row. That batch's error is returned, while earlier batches stay committed.
db::DbStatus write_in_batches(const db::SharedDb& db, db::CheckpointsOffLock& checkpoints, std::size_t count,
                              std::size_t rows_per_transaction, std::string_view sql, const BindAndRun& bind_and_run) {
  // A rows_per_transaction of 0 is treated as 1, so the loop always advances; a count of 0 opens
  // no transaction.
  const std::size_t batch = std::max<std::size_t>(rows_per_transaction, 1);
  for (std::size_t first = 0; first < count; first += batch) {
    const std::size_t last = std::min(count, first + batch);
    db::DbStatus s = db::with_conn(db, [&](db::Connection& conn) {
      return db::in_transaction(conn, db::TransactionBehavior::Immediate, [&](db::Connection& c) -> db::DbStatus {
        auto stmt = c.prepare_cached(sql);
        if (!stmt) return stmt.error();
        for (std::size_t k = first; k < last; ++k) {
          if (auto r = bind_and_run(*stmt, k); !r) return r.error();
        }
        return db::DbStatus::ok();
      });
    });
    if (!s) return s;
    checkpoints.after_write();
    // Yields only between batches: with count 250 and batch 100 the batches are [0,100), [100,200)
    // and [200,250), with a yield after the first two.
    if (last < count) db::let_waiting_users_go_first(db, kMaxWaitForWaitingUsers);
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
    // Any closed-eye face makes the flag true, while the count itself is not kept.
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
  // Keys are written in a fixed alphabetical order; only the threshold goes through the JSON
  // number formatter.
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
  // The threshold is printed with three decimals, so 0.15 appears as 0.150.
  std::snprintf(threshold, sizeof threshold, "%.3f", widened(distance_threshold));
  return std::string("[cull] grouping dinov2 complete_linkage dist_thr=") + threshold +
         " n=" + std::to_string(n_photos) + " groups=" + std::to_string(counts.n_groups) +
         " largest=" + std::to_string(counts.largest_group) + " singletons=" + std::to_string(counts.n_singletons);
}

db::DbStatus write_scene_groups(const db::SharedDb& db, std::int64_t cull_run_id, std::int64_t album_id,
                                std::span<const SceneEmbeddingRow> embeddings, std::int64_t scene_model_registry_id,
                                float distance_threshold, std::optional<ExposureSensitivity> sensitivity,
                                const GroupingControl& control) {
  // The stats are read under their own hold of the connection, which is released before grouping
  // starts.
  auto stats = db::with_conn(db, [&](db::Connection& conn) { return load_grouping_stats(conn, album_id); });
  if (!stats) return stats.error();

  // The lock is free while the pairs are measured and clustered: commands
  // and workers go on meanwhile.
  std::optional<SceneGrouping> grouping =
      group_scenes(embeddings, *stats, distance_threshold, sensitivity, control);
  // When grouping returns nothing (a stop through control), the result is an error with
  // kGroupingStopped and nothing is written.
  if (!grouping) return db::DbError::message(kGroupingStopped);
  const GroupingCounts counts = summarize_scene_groups(grouping->assignments);
  base::push_debug_log(grouping_summary_line(distance_threshold, embeddings.size(), counts));

  const std::size_t batch = control.rows_per_transaction;
  // Checkpoints are held off through every write below; after_write runs after each committed
  // batch.
  db::CheckpointsOffLock checkpoints(db);
  const std::vector<SceneGroupAssignment>& groups = grouping->assignments;
  if (auto s = write_in_batches(db, checkpoints, groups.size(), batch, kUpsertGroupSql,
                                [&](db::Statement& stmt, std::size_t k) {
                                  const SceneGroupAssignment& a = groups[k];
                                  return stmt.execute({a.photo_id, cull_run_id, album_id, a.group_scene_id,
                                                       a.group_rank, a.group_reason_json});
                                });
      !s) {
    return s;
  }
  // The summary is informative only: a failure to store it is not the run's.
  (void)db::with_conn(db, [&](db::Connection& conn) {
    return conn.execute("UPDATE cull_runs SET grouping_config_json = ?1, updated_at = datetime('now') WHERE id = ?2",
                        {grouping_config_json(distance_threshold, embeddings.size(), counts), cull_run_id});
  });
  const std::vector<SimilarPair>& pairs = grouping->near_duplicates;
  // Whole statements of kPairsPerStatement pairs, then one of the rest.
  const std::size_t full = pairs.size() / kPairsPerStatement;
  const std::size_t rest = pairs.size() % kPairsPerStatement;
  std::vector<db::SqlParam> values;
  auto write_pairs = [&](db::Statement& stmt, std::size_t first, std::size_t count) {
    values.clear();
    for (std::size_t k = first; k < first + count; ++k) {
      const SimilarPair& p = pairs[k];
      // The smaller photo id goes first, so a pair found in either order lands on the same
      // conflict key.
      values.insert(values.end(), {album_id, std::min(embeddings[p.i].photo_id, embeddings[p.j].photo_id),
                                   std::max(embeddings[p.i].photo_id, embeddings[p.j].photo_id),
                                   widened(p.similarity), scene_model_registry_id});
    }
    return stmt.execute(std::span<const db::SqlParam>(values));
  };
  // Each transaction holds batch/64 statements, about rows_per_transaction pairs; with 1000 that
  // is 15 statements of 960 pairs, and at least one statement per transaction.
  if (auto s = write_in_batches(db, checkpoints, full, std::max<std::size_t>(batch / kPairsPerStatement, 1),
                                upsert_pairs_sql(kPairsPerStatement),
                                [&](db::Statement& stmt, std::size_t k) {
                                  return write_pairs(stmt, k * kPairsPerStatement, kPairsPerStatement);
                                });
      !s) {
    return s;
  }
  // The remainder needs its own SQL text with `rest` tuples, and it runs in one transaction.
  if (auto s = write_in_batches(
          db, checkpoints, rest == 0 ? 0 : 1, 1, upsert_pairs_sql(rest),
          [&](db::Statement& stmt, std::size_t) { return write_pairs(stmt, full * kPairsPerStatement, rest); });
      !s) {
    return s;
  }
  // Membership is derived from the same pairs just written, and each group id is computed from its
  // canonical photo's id.
  const std::vector<DuplicateMember> members = near_duplicate_members(embeddings, pairs);
  return write_in_batches(db, checkpoints, members.size(), batch, kUpsertDuplicateSql,
                          [&](db::Statement& stmt, std::size_t k) {
                            const DuplicateMember& m = members[k];
                            return stmt.execute({m.photo_id, cull_run_id, album_id, m.canonical_photo_id,
                                                 duplicate_group_id(m.canonical_photo_id), widened(m.similarity)});
                          });
}

}  // namespace lumvane::cull

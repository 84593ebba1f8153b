/*
 * Scores an album's indexed photos for one cull run and stores each verdict as the photo's
 * photo_cull_results row. write_cull_results works in three phases, each under its own hold of the
 * lock. store_config_and_read_inputs saves the exposure configuration and reads every photo's
 * inputs along with any automatic columns it already has. plan_rows decides each label and
 * resolves every tag id. apply_batch then writes the planned rows in batches of kScoringBatchRows.
 * Each planned row carries the columns read in the first phase, so a failed batch can undo the
 * earlier ones by putting those back or deleting rows that did not exist before.
 */
#include "cull/results/cull_results_writer.h"

#include <algorithm>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/debug_log.h"
#include "cull/scoring/cull_labels.h"
#include "cull/scoring/policy.h"
#include "db/busy_retry.h"
#include "db/cull_tags.h"

namespace lumvane::cull {

namespace {

// The automatic columns of one photo_cull_results row.
struct AutomaticColumns {
  // Field order must match the brace initialisation in read_scoring_photo (columns 10 to 18) and
  // the bind order ?4 to ?12 in upsert_result; reordering the fields silently shifts values
  // between columns.
  std::int64_t label_tag_id = 0;
  std::optional<std::int64_t> reason_tag_id;
  std::string label;
  std::optional<std::string> label_reason;
  std::optional<std::string> confidence_band;
  std::optional<std::string> scores_json;
  // Stored as the integer 0 or 1, as it is bound directly into the upsert.
  std::int64_t has_closed_eyes = 0;
  std::int64_t ai_rating = 0;
  std::string ai_color;
};

struct ScoringPhoto {
  std::int64_t photo_id = 0;
  bool corrupted = false;
  bool blurry = false;
  double sharpness = 0.0;
  // Defaults to 1, the same value the query's COALESCE gives a photo with no group row in this
  // run. It is kept as 64 bits so store_config_and_read_inputs can range-check it before
  // decide_photo narrows it to 32.
  std::int64_t group_rank = 1;
  std::int64_t closed_eye_faces = 0;
  std::optional<double> exposure_score;
  std::optional<double> black_score;
  std::optional<double> white_score;
  // The run's row as it was before this call, put back if the call fails.
  std::optional<AutomaticColumns> previous;
};

// One row to write: the new automatic columns and what to put back.
struct PlannedRow {
  std::int64_t photo_id = 0;
  AutomaticColumns next;
  std::optional<AutomaticColumns> previous;
};

// Runs before the inputs are read, in the same hold of the lock, so the configuration stays stored
// even when a later phase fails.
constexpr std::string_view kUpdateScoringConfig =
    "UPDATE cull_runs SET scoring_config_json = ?1, updated_at = datetime('now') WHERE id = ?2";

// Missing capture times sort first, as the empty text.
constexpr std::string_view kReadScoringInputs =
    "SELECT p.id, COALESCE(q.is_corrupted, 0), COALESCE(q.is_blurry, 0), COALESCE(q.sharpness_score, 0.0), "
    "COALESCE(g.group_rank, 1), "
    "(SELECT COUNT(*) FROM photo_faces f WHERE f.photo_id = p.id AND f.eyes_closed = 1), "
    "q.exposure_score, q.black_score, q.white_score, "
    "r.photo_id, r.label_tag_id, r.reason_tag_id, r.label, r.label_reason, r.confidence_band, r.scores_json, "
    "r.has_closed_eyes, r.ai_rating, r.ai_color "
    "FROM photos p "
    "LEFT JOIN photo_quality q ON q.photo_id = p.id "
    "LEFT JOIN photo_metadata m ON m.photo_id = p.id "
    "LEFT JOIN photo_cull_groups g ON g.photo_id = p.id AND g.cull_run_id = ?2 "
    "LEFT JOIN photo_cull_results r ON r.photo_id = p.id AND r.cull_run_id = ?2 "
    "WHERE p.album_id = ?1 AND p.status = 'indexed' "
    "ORDER BY COALESCE(m.capture_time, '') ASC, p.id ASC";

// Every column but the keys and album_id is replaced on a conflict: the
// user's columns are not in the statement at all.
constexpr std::string_view kUpsertResult =
    "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, reason_tag_id, label, "
    "label_reason, confidence_band, scores_json, has_closed_eyes, ai_rating, ai_color) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT (photo_id, cull_run_id) DO UPDATE SET label_tag_id = excluded.label_tag_id, "
    "reason_tag_id = excluded.reason_tag_id, label = excluded.label, label_reason = excluded.label_reason, "
    "confidence_band = excluded.confidence_band, scores_json = excluded.scores_json, "
    "has_closed_eyes = excluded.has_closed_eyes, ai_rating = excluded.ai_rating, ai_color = excluded.ai_color";

// Used only when undoing, for photos that had no row in this run before the call.
constexpr std::string_view kDeleteResult = "DELETE FROM photo_cull_results WHERE photo_id = ?1 AND cull_run_id = ?2";

ScoringPhoto read_scoring_photo(const db::Row& row) {
  ScoringPhoto p;
  p.photo_id = row.int64(0);
  p.corrupted = row.int64(1) != 0;
  p.blurry = row.int64(2) != 0;
  p.sharpness = row.real(3);
  p.group_rank = row.int64(4);
  p.closed_eye_faces = row.int64(5);
  p.exposure_score = row.optional_real(6);
  p.black_score = row.optional_real(7);
  p.white_score = row.optional_real(8);
  // Column 9 is the result row's own photo_id; the LEFT JOIN makes it NULL exactly when the photo
  // has no row for this run yet, and then previous stays empty.
  if (!row.is_null(9)) {
    p.previous = AutomaticColumns{row.int64(10),         row.optional_int64(11), row.text(12),
                                  row.optional_text(13), row.optional_text(14),  row.optional_text(15),
                                  row.int64(16),         row.int64(17),          row.text(18)};
  }
  return p;
}

db::DbResult<std::vector<ScoringPhoto>> store_config_and_read_inputs(
    const db::SharedDb& db, std::int64_t cull_run_id, std::int64_t album_id,
    std::optional<ExposureSensitivity> sensitivity) {
  // Serialised before the lock is taken, so the lock is not held for the JSON work.
  const std::string config = exposure_config_json(sensitivity).dump();
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::vector<ScoringPhoto>> {
    auto stored = db::retry_while_busy([&] { return conn.execute(kUpdateScoringConfig, {config, cull_run_id}); });
    if (!stored) return stored.error();
    auto photos = conn.query_rows(kReadScoringInputs, {album_id, cull_run_id}, read_scoring_photo);
    if (!photos) return photos.error();
    // Every rank is checked before any decision is made, so the cast in decide_photo never changes
    // a value. A single out-of-range rank fails the whole call before any row is written, although
    // the configuration is already stored.
    for (const ScoringPhoto& p : *photos) {
      if (p.group_rank < std::numeric_limits<std::int32_t>::min() ||
          p.group_rank > std::numeric_limits<std::int32_t>::max()) {
        return db::DbError::message("group rank " + std::to_string(p.group_rank) + " of photo " +
                                    std::to_string(p.photo_id) + " is out of range");
      }
    }
    return photos;
  });
}

CullLabelDecision decide_photo(const ScoringPhoto& p, std::string_view photography_type,
                               std::optional<ExposureSensitivity> sensitivity) {
  CullPolicyInput in;
  in.corrupted = p.corrupted;
  in.blurry = p.blurry;
  in.sharpness = p.sharpness;
  in.group_rank = static_cast<std::int32_t>(p.group_rank);
  in.closed_eyes = p.closed_eye_faces > 0;
  in.photography_type = photography_type;
  // Without a sensitivity, exposure is never assessed and in.exposure keeps its default, so the
  // exposure scores are ignored.
  if (sensitivity) in.exposure = assess_exposure(*sensitivity, p.exposure_score, p.black_score, p.white_score);
  return decide_cull_label(in);
}

// Decides every photo and looks up the tag ids of the labels and reasons
// used, so that a missing tag fails the call before any row is written.
db::DbResult<std::vector<PlannedRow>> plan_rows(const db::SharedDb& db, std::vector<ScoringPhoto> photos,
                                                std::string_view photography_type,
                                                std::optional<ExposureSensitivity> sensitivity) {
  std::vector<CullLabelDecision> decisions;
  decisions.reserve(photos.size());
  // Decisions are computed before the lock is taken; only the tag look-ups below hold it.
  for (const ScoringPhoto& p : photos) decisions.push_back(decide_photo(p, photography_type, sensitivity));

  auto tag_ids = db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::map<std::string, std::int64_t>> {
    std::map<std::string, std::int64_t> ids;
    for (const CullLabelDecision& d : decisions) {
      // Empty keys (a decision without a reason) and keys already resolved are skipped, so each
      // distinct label or reason costs one look-up. For example, 500 photos sharing three labels
      // and two reasons make five look-ups.
      for (const std::string& key : {d.label, d.label_reason}) {
        if (key.empty() || ids.contains(key)) continue;
        auto id = db::cull_tag_id(conn, key);
        if (!id) return id.error();
        ids.emplace(key, *id);
      }
    }
    return ids;
  });
  if (!tag_ids) return tag_ids.error();

  std::vector<PlannedRow> rows;
  rows.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    // A non-const reference because its strings are moved into the row below.
    CullLabelDecision& d = decisions[i];
    // Both the rating and colour and the tag id at 277 must be read from d.label before it is
    // moved out at 279.
    const CullRatingColor rating_color = cull_label_rating_color(d.label);
    AutomaticColumns next;
    next.label_tag_id = tag_ids->at(d.label);
    if (!d.label_reason.empty()) next.reason_tag_id = tag_ids->at(d.label_reason);
    next.label = std::move(d.label);
    next.label_reason = std::move(d.label_reason);
    next.confidence_band = std::move(d.confidence_band);
    next.scores_json = std::move(d.scores_json);
    next.has_closed_eyes = photos[i].closed_eye_faces > 0 ? 1 : 0;
    next.ai_rating = rating_color.rating;
    next.ai_color = std::string(rating_color.color);
    // previous is moved out of photos, which this function owns by value.
    rows.push_back(PlannedRow{photos[i].photo_id, std::move(next), std::move(photos[i].previous)});
  }
  return rows;
}

db::DbStatus upsert_result(db::Statement& upsert, std::int64_t photo_id, std::int64_t cull_run_id,
                           std::int64_t album_id, const AutomaticColumns& c) {
  auto done = upsert.execute({photo_id, cull_run_id, album_id, c.label_tag_id, c.reason_tag_id, c.label,
                              c.label_reason, c.confidence_band, c.scores_json, c.has_closed_eyes, c.ai_rating,
                              c.ai_color});
  if (!done) return done.error();
  return db::DbStatus::ok();
}

enum class BatchDirection { Write, Undo };

// One transaction under one hold of the lock, retried while the other
// catalogue connection (the db-writer's) holds the file's write lock.
db::DbStatus apply_batch(const db::SharedDb& db, std::int64_t cull_run_id, std::int64_t album_id,
                         std::span<const PlannedRow> rows, BatchDirection direction) {
  // The statement is prepared again on every busy retry, because each attempt gets its connection
  // anew from with_conn.
  auto apply = [&](db::Connection& conn) -> db::DbStatus {
    auto upsert = conn.prepare_cached(kUpsertResult);
    if (!upsert) return upsert.error();
    for (const PlannedRow& row : rows) {
      if (direction == BatchDirection::Write) {
        if (auto s = upsert_result(*upsert, row.photo_id, cull_run_id, album_id, row.next); !s) return s;
      } else if (row.previous) {
        if (auto s = upsert_result(*upsert, row.photo_id, cull_run_id, album_id, *row.previous); !s) return s;
      } else if (auto s = conn.execute(kDeleteResult, {row.photo_id, cull_run_id}); !s) {
        return s.error();
      }
    }
    return db::DbStatus::ok();
  };
  // The retry wraps the whole with_conn call, so each attempt takes the lock anew. The immediate
  // transaction claims the write lock at its start rather than partway through the batch.
  return db::retry_while_busy([&] {
    return db::with_conn(db, [&](db::Connection& conn) {
      return db::in_transaction(conn, db::TransactionBehavior::Immediate, apply);
    });
  });
}

}  // namespace

db::DbStatus write_cull_results(const db::SharedDb& db, std::int64_t cull_run_id, std::int64_t album_id,
                                std::string_view photography_type,
                                std::optional<ExposureSensitivity> sensitivity) {
  auto photos = store_config_and_read_inputs(db, cull_run_id, album_id, sensitivity);
  if (!photos) return photos.error();
  auto rows = plan_rows(db, std::move(photos).value(), photography_type, sensitivity);
  if (!rows) return rows.error();

  // Example: 450 rows give batches [0,200), [200,400) and [400,450); the min caps the last batch
  // at 50 rows.
  const std::span<const PlannedRow> all(*rows);
  for (std::size_t begin = 0; begin < all.size(); begin += kScoringBatchRows) {
    const auto batch = all.subspan(begin, std::min(kScoringBatchRows, all.size() - begin));
    db::DbStatus written = apply_batch(db, cull_run_id, album_id, batch, BatchDirection::Write);
    if (written) continue;
    // When the first batch fails there is nothing earlier to undo. When the batch at 400 fails,
    // rows [0,400) are undone in one transaction.
    if (begin > 0) {
      db::DbStatus undone = apply_batch(db, cull_run_id, album_id, all.first(begin), BatchDirection::Undo);
      // A failed undo is only logged; the caller still receives the write error, not the undo
      // error.
      if (!undone) {
        base::push_debug_log("[cull] scoring rows of run " + std::to_string(cull_run_id) +
                             " could not be undone: " + undone.error().text());
      }
    }
    return written;
  }
  // Also reached when the album has no indexed photos, in which case nothing is written.
  return db::DbStatus::ok();
}

}  // namespace lumvane::cull

/*
 * Connects the front-end's requests to the result reads, the override stores and the sidecar
 * writer. Each run command first checks that the run belongs to the user through
 * require_user_cull_run, then takes the connection lock for one load or store. The XMP patch
 * instead resolves the photo's path for that user and writes the sidecar after the lookup's lock
 * is released. The request readers map JSON into plain structs and leave value checks to the base
 * readers.
 */
#include "cull/results/cull_result_commands.h"

#include "base/json_reader.h"
#include "cull/jobs/cull_access.h"
#include "cull/results/cull_results_reads.h"
#include "cull/results/user_overrides.h"
#include "cull/xmp/sidecar_patch.h"
#include "cull/xmp/sidecar_writer.h"

namespace lumvane::cull {

namespace {

// Plain ids are pushed as numbers and records go through their to_json overloads; a database error
// becomes the command's error.
template <class T>
Result<nlohmann::ordered_json> json_list(const db::DbResult<std::vector<T>>& rows) {
  if (!rows) return rows.error().to_error();
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& row : *rows) {
    if constexpr (std::is_same_v<T, std::int64_t>) {
      out.push_back(row);
    } else {
      out.push_back(to_json(row));
    }
  }
  return out;
}

// Runs `load(conn, run)` under the lock once the run is known to be the user's.
template <class Load>
Result<nlohmann::ordered_json> list_for_run(const db::SharedDb& db, std::int64_t user_id, std::int64_t cull_run_id,
                                            Load load) {
  // The ownership check runs before, and apart from, the locked load, so a foreign or missing run
  // returns its error without loading anything.
  if (auto s = require_user_cull_run(db, user_id, cull_run_id); !s) return s.error().to_error();
  return json_list(db::with_conn(db, [&](db::Connection& conn) { return load(conn, cull_run_id); }));
}

// The user's run first, then one store call under the lock.
template <class Op>
Status override_for_run(const db::SharedDb& db, std::int64_t user_id, std::int64_t cull_run_id, Op op) {
  if (auto s = require_user_cull_run(db, user_id, cull_run_id); !s) return s.error().to_error();
  // A store error is converted and returned; success carries no value.
  if (auto s = db::with_conn(db, op); !s) return s.error().to_error();
  return Status::ok();
}

}  // namespace

UpdatePhotoCullRatingRequest read_update_photo_cull_rating_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "UpdatePhotoCullRatingRequest", {"photoId", "cullRunId", "rating"});
  UpdatePhotoCullRatingRequest r;
  r.photo_id = base::read_i64(fields.required("photoId"));
  r.cull_run_id = base::read_i64(fields.required("cullRunId"));
  // No 0..5 check happens here; only read_u8's limits apply.
  r.rating = base::read_u8(fields.required("rating"));
  return r;
}

UpdatePhotoCullFlagRequest read_update_photo_cull_flag_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "UpdatePhotoCullFlagRequest", {"photoId", "cullRunId", "flag"});
  UpdatePhotoCullFlagRequest r;
  r.photo_id = base::read_i64(fields.required("photoId"));
  r.cull_run_id = base::read_i64(fields.required("cullRunId"));
  r.flag = fields.optional_text("flag");
  return r;
}

UpdatePhotoCullColorRequest read_update_photo_cull_color_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "UpdatePhotoCullColorRequest", {"photoId", "cullRunId", "label"});
  UpdatePhotoCullColorRequest r;
  r.photo_id = base::read_i64(fields.required("photoId"));
  r.cull_run_id = base::read_i64(fields.required("cullRunId"));
  // The label is read as text, with no check of its value here.
  r.label = fields.text("label");
  return r;
}

ApplyPhotoXmpPatchRequest read_apply_photo_xmp_patch_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "ApplyPhotoXmpPatchRequest",
                            {"photoId", "rating", "outcome", "title", "description", "keywords"});
  ApplyPhotoXmpPatchRequest r;
  r.photo_id = base::read_i64(fields.required("photoId"));
  // An absent rating leaves the optional empty, which later keeps the patch from writing a rating
  // or label.
  if (const auto* f = fields.optional("rating")) r.rating = base::read_u8(*f);
  r.outcome = fields.optional_text("outcome");
  r.title = fields.optional_text("title");
  r.description = fields.optional_text("description");
  if (const auto* f = fields.optional("keywords")) {
    // Keywords, when present, must be an array, and each element is read with read_string. An
    // empty array still counts as given, unlike an absent key.
    if (!f->is_array()) base::throw_invalid_type(*f, "a sequence");
    std::vector<std::string> words;
    for (const auto& w : *f) words.push_back(base::read_string(w));
    r.keywords = std::move(words);
  }
  return r;
}

Result<nlohmann::ordered_json> list_cull_results(const db::SharedDb& db, std::int64_t user_id,
                                                 std::int64_t cull_run_id) {
  // Each list passes its loader as a function pointer; list_for_run supplies the ownership check
  // and the lock.
  return list_for_run(db, user_id, cull_run_id, &load_cull_results);
}

Result<nlohmann::ordered_json> list_cull_scene_groups(const db::SharedDb& db, std::int64_t user_id,
                                                      std::int64_t cull_run_id) {
  return list_for_run(db, user_id, cull_run_id, &load_scene_groups);
}

Result<nlohmann::ordered_json> list_cull_duplicate_pairs(const db::SharedDb& db, std::int64_t user_id,
                                                         std::int64_t cull_run_id) {
  return list_for_run(db, user_id, cull_run_id, &load_duplicate_pairs);
}

Result<nlohmann::ordered_json> list_cull_duplicate_photos(const db::SharedDb& db, std::int64_t user_id,
                                                          std::int64_t cull_run_id) {
  return list_for_run(db, user_id, cull_run_id, &load_duplicate_photo_ids);
}

Result<nlohmann::ordered_json> get_cull_run_debug_summary(const db::SharedDb& db, std::int64_t user_id,
                                                          std::int64_t cull_run_id) {
  // load_run_debug_summary takes the lock itself, so it is given the shared database rather than a
  // connection.
  if (auto s = require_user_cull_run(db, user_id, cull_run_id); !s) return s.error().to_error();
  auto summary = load_run_debug_summary(db, cull_run_id);
  if (!summary) return summary.error().to_error();
  return to_json(*summary);
}

Status update_photo_cull_rating(const db::SharedDb& db, std::int64_t user_id,
                                const UpdatePhotoCullRatingRequest& r) {
  // The lambda captures the request by reference and runs inside override_for_run before this
  // returns, so the reference stays valid.
  return override_for_run(db, user_id, r.cull_run_id, [&](db::Connection& conn) {
    return set_user_rating(conn, r.photo_id, r.cull_run_id, r.rating);
  });
}

Status update_photo_cull_flag(const db::SharedDb& db, std::int64_t user_id, const UpdatePhotoCullFlagRequest& r) {
  return override_for_run(db, user_id, r.cull_run_id, [&](db::Connection& conn) {
    // The store takes a view, so the optional string is mapped to an optional view of r.flag,
    // which outlives the call.
    std::optional<std::string_view> flag;
    if (r.flag) flag = *r.flag;
    return set_user_flag(conn, r.photo_id, r.cull_run_id, flag);
  });
}

Status update_photo_cull_color(const db::SharedDb& db, std::int64_t user_id, const UpdatePhotoCullColorRequest& r) {
  return override_for_run(db, user_id, r.cull_run_id, [&](db::Connection& conn) {
    return set_user_label(conn, r.photo_id, r.cull_run_id, r.label);
  });
}

db::DbResult<std::string> photo_file_path(const db::SharedDb& db, std::int64_t user_id, std::int64_t photo_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    // The join to albums and the user_id test put ownership into the query itself, so no separate
    // check is needed.
    return conn.query_row(
        "SELECT p.file_path FROM photos p JOIN albums a ON a.id = p.album_id WHERE p.id = ?1 AND a.user_id = ?2",
        {photo_id, user_id}, [](const db::Row& row) { return row.text(0); });
  });
}

Status apply_photo_xmp_patch(const db::SharedDb& db, std::int64_t user_id, const ApplyPhotoXmpPatchRequest& r) {
  // The path lookup doubles as the ownership check. Its lock is released before the sidecar is
  // written, so file work does not hold the database.
  auto path = photo_file_path(db, user_id, r.photo_id);
  if (!path) return path.error().to_error();
  return write_photo_xmp_patch(*path, r);
}

Status write_photo_xmp_patch(const std::string& photo_path, const ApplyPhotoXmpPatchRequest& r) {
  SidecarPatch patch;
  // With a rating, the rating and the outcome (empty when absent) build the base patch. Without
  // one, the patch starts default, so rating and label stay unwritten.
  if (r.rating) patch = outcome_to_sidecar_patch(*r.rating, r.outcome.value_or(""));
  // Text fields and keywords copy across as optionals: absent stays absent, and an empty string or
  // list is carried as given.
  patch.title = r.title;
  patch.description = r.description;
  patch.keywords = r.keywords;
  return patch_xmp_sidecar(photo_path, patch);
}

}  // namespace lumvane::cull

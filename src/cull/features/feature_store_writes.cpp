/*
 * Turns each FeatureWriteItem into SQL on a connection the caller already holds.
 * write_feature_item picks the branch for the item's variant alternative and writes the data rows
 * first, then the status record. apply_feature_batch wraps a run of items in one deferred
 * transaction under the shared lock. Faces and objects are replaced wholesale by deleting the
 * photo's rows and reinserting them keyed by list position. Scene embeddings and status records
 * are upserts on their natural keys. Box and landmark JSON text comes from bbox_json and
 * landmarks_json.
 */
#include "cull/features/feature_store_writes.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/json_numbers.h"
#include "cull/features/embedding_blob.h"

namespace lumvane::cull {

namespace {

// Reads one float field of an optional group, or gives no value when the group is absent. For
// example, a face without gaze yields nullopt for all five gaze columns together.
template <class Group>
std::optional<float> member_of(const std::optional<Group>& group, float Group::*member) {
  if (!group) return std::nullopt;
  return (*group).*member;
}

// Keeps only success or failure of the statement; the statement's own result is discarded.
db::DbStatus execute(db::Connection& conn, std::string_view sql, db::SqlParams params) {
  if (auto r = conn.execute(sql, params); !r) return r.error();
  return db::DbStatus::ok();
}

// Binds ?1..?29 in column order, so a new column needs its value at the same position in the list.
// face_width and face_height are absolute corner differences, so reversed corners still give a
// positive size: x1=120, x2=80 gives 40. A missing eyes_closed is stored as 0, the same as open
// eyes.
db::DbStatus insert_face(db::Connection& conn, std::int64_t photo_id, std::int64_t album_id, std::size_t face_idx,
                     const models::FaceRecord& face, std::uint32_t source_width, std::uint32_t source_height) {
  const auto& [x1, y1, x2, y2] = face.bbox;
  std::optional<std::string> landmarks;
  // Landmarks and embedding stay without a value when the detector produced none.
  if (face.landmarks) landmarks = landmarks_json(*face.landmarks);
  std::optional<std::vector<std::uint8_t>> embedding;
  if (face.embedding) embedding = f32_le_blob(*face.embedding);
  return execute(
      conn,
      "INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json, landmarks_json, embedding, det_score, "
      "sharpness_score, eyes_closed, eyes_ear, eyes_source, face_width, face_height, area_ratio, "
      "relative_prominence, center_x, center_y, bbox_src_w, bbox_src_h, head_pitch, head_yaw, head_roll, gaze_yaw, "
      "gaze_pitch, gaze_dir_x, gaze_dir_y, gaze_dir_z, expression, expression_confidence) VALUES (?1, ?2, ?3, ?4, "
      "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, "
      "?28, ?29)",
      {photo_id,
       album_id,
       static_cast<std::int64_t>(face_idx),
       bbox_json(face.bbox),
       landmarks,
       embedding,
       face.det_score,
       face.sharpness_score,
       face.eyes_closed.value_or(false) ? 1 : 0,
       face.eyes_ear,
       face.eyes_source,
       std::fabs(x2 - x1),
       std::fabs(y2 - y1),
       face.area_ratio,
       face.relative_prominence,
       face.center_x,
       face.center_y,
       static_cast<double>(source_width),
       static_cast<double>(source_height),
       member_of(face.head_pose, &models::HeadPose::pitch),
       member_of(face.head_pose, &models::HeadPose::yaw),
       member_of(face.head_pose, &models::HeadPose::roll),
       member_of(face.gaze, &models::GazeEstimate::yaw),
       member_of(face.gaze, &models::GazeEstimate::pitch),
       member_of(face.gaze, &models::GazeEstimate::dir_x),
       member_of(face.gaze, &models::GazeEstimate::dir_y),
       member_of(face.gaze, &models::GazeEstimate::dir_z),
       face.expression,
       face.expression_confidence});
}

}  // namespace

// Unsupported breaks out to the final return, and so does any value outside the enumerators.
std::string_view feature_status_text(FeatureStatus status) {
  switch (status) {
    case FeatureStatus::NotRequested:
      return "not_requested";
    case FeatureStatus::Pending:
      return "pending";
    case FeatureStatus::Running:
      return "running";
    case FeatureStatus::Ready:
      return "ready";
    case FeatureStatus::Failed:
      return "failed";
    case FeatureStatus::Skipped:
      return "skipped";
    case FeatureStatus::Unsupported:
      break;
  }
  return "unsupported";
}

// Processed is the only alternative without a photo. StageTiming's photo_id is already optional
// and is returned as it is.
std::optional<std::int64_t> FeatureWriteItem::photo_id() const {
  return std::visit(
      [](const auto& v) -> std::optional<std::int64_t> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Processed>) {
          return std::nullopt;
        } else {
          return v.photo_id;
        }
      },
      item);
}

// Each element is appended by base::append_float32_json, with commas only between elements, giving
// four values in x1,y1,x2,y2 order.
std::string bbox_json(const std::array<float, 4>& box) {
  std::string out = "[";
  for (std::size_t i = 0; i < box.size(); ++i) {
    if (i > 0) out.push_back(',');
    base::append_float32_json(out, box[i]);
  }
  out.push_back(']');
  return out;
}

std::string landmarks_json(const std::array<std::array<float, 2>, 5>& points) {
  // Each point becomes a two-element [x, y] array inside the single "kps5" key.
  nlohmann::ordered_json kps = nlohmann::ordered_json::array();
  for (const auto& [x, y] : points) {
    kps.push_back({static_cast<double>(x), static_cast<double>(y)});
  }
  nlohmann::ordered_json j;
  j["kps5"] = std::move(kps);
  return j.dump();  // not-finite numbers are written as null
}

std::optional<std::string> composition_for_face_count(std::size_t faces) {
  switch (faces) {
    // Zero faces still reaches the UPDATE in write_photo_faces, which then runs with no value
    // instead of keeping an earlier composition.
    case 0:
      return std::nullopt;
    case 1:
      return "single";
    case 2:
      return "duo";
    default:
      return "group";
  }
}

db::DbStatus write_photo_faces(db::Connection& conn, std::int64_t photo_id, std::int64_t album_id,
                           std::span<const models::FaceRecord> faces, std::uint32_t source_width,
                           std::uint32_t source_height) {
  // Deleting first keeps face_idx unique on a rerun and removes leftovers. If an earlier run
  // stored 3 faces and this one finds 2, the old face_idx 2 row is gone.
  if (auto s = execute(conn, "DELETE FROM photo_faces WHERE photo_id = ?1", {photo_id}); !s) return s;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (auto s = insert_face(conn, photo_id, album_id, i, faces[i], source_width, source_height); !s) return s;
  }
  // Runs even for an empty list, so composition always follows the latest detection.
  return execute(conn, "UPDATE photos SET composition = ?1 WHERE id = ?2",
                 {composition_for_face_count(faces.size()), photo_id});
}

// Same delete-then-insert scheme as write_photo_faces, but it leaves the photo's composition
// untouched.
db::DbStatus write_photo_objects(db::Connection& conn, std::int64_t photo_id, std::int64_t album_id,
                             std::span<const models::ObjectDetection> objects) {
  // Clears all earlier objects so obj_idx numbering restarts at 0 on every write.
  if (auto s = execute(conn, "DELETE FROM photo_objects WHERE photo_id = ?1", {photo_id}); !s) return s;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const models::ObjectDetection& o = objects[i];
    if (auto s = execute(conn,
                         "INSERT INTO photo_objects (photo_id, album_id, obj_idx, class_name, class_id, confidence, "
                         "bbox_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                         {photo_id, album_id, static_cast<std::int64_t>(i), o.class_name, o.class_id, o.confidence,
                          bbox_json(o.bbox)});
        !s) {
      return s;
    }
  }
  return db::DbStatus::ok();
}

// dim is the number of floats, not the blob's byte length. dtype is always written as 'f32'. On
// conflict the row keeps its album_id and dtype and takes the new dim, blob, normalisation flag
// and time.
db::DbStatus upsert_scene_embedding(db::Connection& conn, std::int64_t photo_id, std::int64_t album_id,
                                std::int64_t model_registry_id, std::span<const float> embedding,
                                bool l2_normalized) {
  const std::vector<std::uint8_t> blob = f32_le_blob(embedding);
  return execute(conn,
                 "INSERT INTO photo_scene_embeddings (photo_id, album_id, model_registry_id, dim, dtype, "
                 "l2_normalized, embedding, updated_at) VALUES (?1, ?2, ?3, ?4, 'f32', ?5, ?6, datetime('now')) "
                 "ON CONFLICT(photo_id, model_registry_id) DO UPDATE SET dim = excluded.dim, "
                 "embedding = excluded.embedding, l2_normalized = excluded.l2_normalized, "
                 "updated_at = excluded.updated_at",
                 {photo_id, album_id, model_registry_id, static_cast<std::int64_t>(embedding.size()),
                  l2_normalized ? 1 : 0, blob});
}

// The versions are fixed at '1'/'1' and are part of the conflict key, so each (photo, feature,
// model) has one record at these versions. error_code is replaced too, so a later Ready write with
// no code clears an earlier failure's code.
db::DbStatus upsert_feature_state(db::Connection& conn, std::int64_t photo_id, std::string_view feature_type,
                              std::int64_t model_registry_id, FeatureStatus status, std::int64_t job_id,
                              const std::optional<std::string>& error_code) {
  return execute(conn,
                 "INSERT INTO photo_feature_state (photo_id, feature_type, model_registry_id, preprocess_version, "
                 "feature_algorithm_version, status, job_id, error_code, computed_at) "
                 "VALUES (?1, ?2, ?3, '1', '1', ?4, ?5, ?6, datetime('now')) "
                 "ON CONFLICT(photo_id, feature_type, model_registry_id, preprocess_version, "
                 "feature_algorithm_version) DO UPDATE SET status = excluded.status, job_id = excluded.job_id, "
                 "error_code = excluded.error_code, computed_at = excluded.computed_at",
                 {photo_id, feature_type, model_registry_id, feature_status_text(status), job_id, error_code});
}

// The final else must be Processed; the static_assert stops the build there if a new alternative
// is added to Variant without its own branch.
db::DbStatus write_feature_item(db::Connection& conn, const FeatureWriteItem& item) {
  using Item = FeatureWriteItem;
  return std::visit(
      [&conn](const auto& v) -> db::DbStatus {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Item::SceneEmbedding>) {
          if (auto s = upsert_scene_embedding(conn, v.photo_id, v.album_id, v.model_registry_id, v.embedding,
                                              v.l2_normalized);
              !s) {
            return s;
          }
          return upsert_feature_state(conn, v.photo_id, kSceneEmbeddingFeature, v.model_registry_id,
                                      FeatureStatus::Ready, v.job_id, std::nullopt);
        } else if constexpr (std::is_same_v<T, Item::Faces>) {
          if (auto s = write_photo_faces(conn, v.photo_id, v.album_id, v.faces, v.source_width, v.source_height);
              !s) {
            return s;
          }
          return upsert_feature_state(conn, v.photo_id, kFaceDetectionFeature, v.model_registry_id,
                                      FeatureStatus::Ready, v.job_id, std::nullopt);
        } else if constexpr (std::is_same_v<T, Item::Objects>) {
          if (auto s = write_photo_objects(conn, v.photo_id, v.album_id, v.objects); !s) return s;
          return upsert_feature_state(conn, v.photo_id, kObjectDetectionFeature, v.model_registry_id,
                                      FeatureStatus::Ready, v.job_id, std::nullopt);
        } else if constexpr (std::is_same_v<T, Item::FeatureState>) {
          return upsert_feature_state(conn, v.photo_id, v.feature_type, v.model_registry_id, v.status, v.job_id,
                                      v.error_code);
        } else if constexpr (std::is_same_v<T, Item::StageTiming>) {
          // Timings are plain inserts with no conflict clause, so every message adds a row.
          return execute(conn,
                         "INSERT INTO job_stage_timings (job_id, photo_id, stage, duration_ms, batch_size, backend) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         {v.job_id, v.photo_id, v.stage, v.duration_ms, v.batch_size, v.backend});
        } else {
          static_assert(std::is_same_v<T, Item::Processed>);
          // Sets the job's absolute processed count rather than adding to it; ?1 is the job id
          // because it comes first in the parameter list.
          return execute(conn, "UPDATE jobs SET processed = ?2, updated_at = datetime('now') WHERE id = ?1",
                         {v.job_id, v.processed});
        }
      },
      item.item);
}

// Any failing item ends the loop and returns its error from the transaction body. An empty batch
// runs an empty transaction and returns ok.
db::DbStatus apply_feature_batch(const db::SharedDb& db, std::span<const FeatureWriteItem> batch) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return db::in_transaction(conn, db::TransactionBehavior::Deferred, [&](db::Connection& c) -> db::DbStatus {
      for (const FeatureWriteItem& item : batch) {
        if (auto s = write_feature_item(c, item); !s) return s;
      }
      return db::DbStatus::ok();
    });
  });
}

}  // namespace lumvane::cull

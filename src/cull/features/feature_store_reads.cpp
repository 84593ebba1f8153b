/*
 * Reads the catalogue's feature state for a cull. It answers three questions: whether a photo's
 * feature is finished for a model, which photos still need analysis and which are already done,
 * and which scene embeddings an album has stored. The split runs all its queries on one connection
 * and stops at the first database error.
 */
#include "cull/features/feature_store_reads.h"

#include "cull/features/embedding_blob.h"
#include "cull/features/feature_store_writes.h"

namespace lumvane::cull {

db::DbResult<bool> is_feature_done(db::Connection& conn, std::int64_t photo_id, std::string_view feature_type,
                               std::int64_t model_registry_id) {
  // Only rows recorded with preprocess and algorithm version '1' match, so a state stored under
  // any other version reads as not done.
  auto status = conn.query_row(
      "SELECT status FROM photo_feature_state WHERE photo_id = ?1 AND feature_type = ?2 AND model_registry_id = ?3 "
      "AND preprocess_version = '1' AND feature_algorithm_version = '1'",
      {photo_id, feature_type, model_registry_id}, [](const db::Row& row) { return row.text(0); });
  if (!status) {
    // A missing row means the feature was never recorded, so it counts as not done rather than as
    // an error.
    if (status.error().is_no_rows()) return false;
    return status.error();
  }
  // Both ready and skipped count as done; any other status, such as failed, sends the photo
  // through analysis again.
  return *status == feature_status_text(FeatureStatus::Ready) || *status == feature_status_text(FeatureStatus::Skipped);
}

namespace {

// Whether the photo still needs work for a feature the plan asks for.
db::DbResult<bool> needs_feature(db::Connection& conn, std::int64_t photo_id, bool planned, std::string_view feature_type,
                             std::optional<std::int64_t> model_id) {
  // An unplanned feature never needs work, and a planned one without a loaded model always does,
  // with no query made.
  if (!planned) return false;
  if (!model_id) return true;
  auto done = is_feature_done(conn, photo_id, feature_type, *model_id);
  if (!done) return done.error();
  return !*done;
}

}  // namespace

db::DbResult<PhotosByFeatureState> split_photos_by_feature_state(const db::SharedDb& db, std::vector<CullPhoto> photos,
                                                             const cull::FeaturePlan& plan,
                                                             std::int64_t scene_model_id,
                                                             std::optional<std::int64_t> face_model_id,
                                                             std::optional<std::int64_t> object_model_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<PhotosByFeatureState> {
    const struct {
      bool planned;
      const char* feature_type;
      std::optional<std::int64_t> model_id;
    } checks[] = {{plan.scene, kSceneEmbeddingFeature, scene_model_id},
                  {plan.face_det, kFaceDetectionFeature, face_model_id},
                  {plan.objects, kObjectDetectionFeature, object_model_id}};
    PhotosByFeatureState split;
    for (CullPhoto& photo : photos) {
      bool analyse = false;
      // The checks stop at the first feature that needs work, so a photo missing its scene
      // embedding costs one query, while a fully done photo costs one query per planned feature
      // that has a model.
      for (const auto& check : checks) {
        auto needed = needs_feature(conn, photo.id, check.planned, check.feature_type, check.model_id);
        if (!needed) return needed.error();
        if (*needed) {
          analyse = true;
          break;
        }
      }
      (analyse ? split.to_analyse : split.already_done).push_back(std::move(photo));
    }
    return split;
  });
}

db::DbResult<std::vector<SceneEmbeddingRow>> load_scene_embeddings(const db::SharedDb& db, std::int64_t album_id,
                                                               std::int64_t model_registry_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    // The inner join drops embeddings whose photo row no longer exists, while the left join keeps
    // photos without metadata. Rows are ordered by capture time, with a missing time sorting as
    // empty text before any real one, and then by photo id.
    return conn.query_rows(
        "SELECT e.photo_id, m.capture_time, e.embedding FROM photo_scene_embeddings e JOIN photos p ON p.id = "
        "e.photo_id LEFT JOIN photo_metadata m ON m.photo_id = e.photo_id WHERE e.album_id = ?1 AND "
        "e.model_registry_id = ?2 ORDER BY COALESCE(m.capture_time, ''), e.photo_id",
        {album_id, model_registry_id}, [](const db::Row& row) {
          const std::vector<std::uint8_t> blob = row.blob(2);
          // The blob becomes floats four bytes at a time, and any trailing partial group is
          // dropped.
          return SceneEmbeddingRow{row.int64(0), row.optional_text(1), floats_from_f32_le_blob(blob)};
        });
  });
}

}  // namespace lumvane::cull

// What a cull run's feature phase stores per photo: scene embeddings, faces,
// objects, feature status records, stage timings and the job's progress. The
// items travel to the feature writer thread (feature_store_writer.h); the
// functions here write them on a locked connection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cull/models/face_record.h"
#include "cull/models/object_detection.h"
#include "db/db_error.h"
#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::cull {

// Feature types of photo_feature_state.
inline constexpr const char* kSceneEmbeddingFeature = "scene_embedding";
inline constexpr const char* kFaceDetectionFeature = "face_detection";
inline constexpr const char* kObjectDetectionFeature = "object_detection";

// A feature counts as done for later runs when Ready or Skipped.
enum class FeatureStatus { NotRequested, Pending, Running, Ready, Failed, Skipped, Unsupported };

// "not_requested", "pending", "running", "ready", "failed", "skipped", "unsupported".
std::string_view feature_status_text(FeatureStatus status);

// One message to the feature writer.
struct FeatureWriteItem {
  struct SceneEmbedding {
    std::int64_t photo_id = 0;
    std::int64_t album_id = 0;
    std::int64_t model_registry_id = 0;
    std::int64_t job_id = 0;
    std::vector<float> embedding;
    bool l2_normalized = false;
  };
  struct Faces {
    std::int64_t photo_id = 0;
    std::int64_t album_id = 0;
    std::int64_t model_registry_id = 0;
    std::int64_t job_id = 0;
    std::vector<models::FaceRecord> faces;  // in detection order
    std::uint32_t source_width = 0;         // the image the face boxes refer to
    std::uint32_t source_height = 0;
  };
  struct Objects {
    std::int64_t photo_id = 0;
    std::int64_t album_id = 0;
    std::int64_t model_registry_id = 0;
    std::int64_t job_id = 0;
    std::vector<models::ObjectDetection> objects;
  };
  struct FeatureState {
    std::int64_t photo_id = 0;
    std::int64_t model_registry_id = 0;
    std::int64_t job_id = 0;
    std::string feature_type;
    FeatureStatus status = FeatureStatus::Pending;
    std::optional<std::string> error_code;
  };
  struct StageTiming {
    std::int64_t job_id = 0;
    std::optional<std::int64_t> photo_id;
    std::string stage;
    double duration_ms = 0;
    std::int64_t batch_size = 0;
    std::string backend;
  };
  struct Processed {
    std::int64_t job_id = 0;
    std::int64_t processed = 0;
  };

  using Variant = std::variant<SceneEmbedding, Faces, Objects, FeatureState, StageTiming, Processed>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  FeatureWriteItem(T&& v) : item(std::forward<T>(v)) {}  // NOLINT: implicit by design

  // The photo the item is about; none for progress and photo-less timings.
  std::optional<std::int64_t> photo_id() const;

  Variant item;
};

// Writes one item inside the caller's transaction: the data, then (for scene
// embeddings, faces and objects) its 'ready' status record. Stops at the
// first failing statement; the status record is then not written.
db::DbStatus write_feature_item(db::Connection& conn, const FeatureWriteItem& item);

// Applies the items in order in one transaction under the shared lock. The
// first failure rolls back all of them and is returned.
db::DbStatus apply_feature_batch(const db::SharedDb& db, std::span<const FeatureWriteItem> batch);

// Replaces the photo's faces (face_idx = list position) and sets its
// composition from their number. Also drops what the key-faces job stored on
// the earlier rows.
db::DbStatus write_photo_faces(db::Connection& conn, std::int64_t photo_id, std::int64_t album_id,
                           std::span<const models::FaceRecord> faces, std::uint32_t source_width,
                           std::uint32_t source_height);

// Replaces the photo's objects (obj_idx = list position).
db::DbStatus write_photo_objects(db::Connection& conn, std::int64_t photo_id, std::int64_t album_id,
                             std::span<const models::ObjectDetection> objects);

// Inserts or replaces the photo's embedding for the model; an existing row
// keeps its album_id and dtype.
db::DbStatus upsert_scene_embedding(db::Connection& conn, std::int64_t photo_id, std::int64_t album_id,
                                std::int64_t model_registry_id, std::span<const float> embedding, bool l2_normalized);

// The status record of (photo, feature type, model) at versions '1'/'1'.
db::DbStatus upsert_feature_state(db::Connection& conn, std::int64_t photo_id, std::string_view feature_type,
                              std::int64_t model_registry_id, FeatureStatus status, std::int64_t job_id,
                              const std::optional<std::string>& error_code);

// "[x1,y1,x2,y2]": each the shortest text of its float, null when not finite.
std::string bbox_json(const std::array<float, 4>& box);

// {"kps5":[[x,y],...]} with the values widened to double, null when not finite.
std::string landmarks_json(const std::array<std::array<float, 2>, 5>& points);

// 0 faces: none; 1 'single'; 2 'duo'; more 'group'.
std::optional<std::string> composition_for_face_count(std::size_t faces);

}  // namespace lumvane::cull

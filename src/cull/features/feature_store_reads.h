// Reading stored features back: whether a photo's feature is already done
// for a model, which photos a run still has to analyse, and an album's scene
// embeddings for grouping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cull/jobs/cull_request.h"
#include "cull/jobs/job_store_cull_album.h"
#include "db/db_error.h"
#include "db/shared_db.h"
#include "db/sqlite.h"

namespace lumvane::cull {

// True when the photo's record for the feature and model (versions '1'/'1')
// is 'ready' or 'skipped'; false for any other status and when there is none.
db::DbResult<bool> is_feature_done(db::Connection& conn, std::int64_t photo_id, std::string_view feature_type,
                               std::int64_t model_registry_id);

struct PhotosByFeatureState {
  std::vector<CullPhoto> to_analyse;
  std::vector<CullPhoto> already_done;
};

// Splits the photos, keeping their order: a photo is analysed when the plan
// needs a feature (scene embedding, face detection, objects) that is not done
// for its model, or whose model is absent. Other needs of the plan play no
// part. One hold of the lock; the first failing check ends the split.
db::DbResult<PhotosByFeatureState> split_photos_by_feature_state(const db::SharedDb& db, std::vector<CullPhoto> photos,
                                                             const cull::FeaturePlan& plan,
                                                             std::int64_t scene_model_id,
                                                             std::optional<std::int64_t> face_model_id,
                                                             std::optional<std::int64_t> object_model_id);

struct SceneEmbeddingRow {
  std::int64_t photo_id = 0;
  std::optional<std::string> capture_time;
  std::vector<float> embedding;
};

// The album's embeddings for the model, of photos that still exist, those
// without a capture time first, then by capture time text and photo id.
db::DbResult<std::vector<SceneEmbeddingRow>> load_scene_embeddings(const db::SharedDb& db, std::int64_t album_id,
                                                               std::int64_t model_registry_id);

}  // namespace lumvane::cull

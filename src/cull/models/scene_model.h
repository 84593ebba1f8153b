// The scene embedding model: photos in, one L2-normalised vector each. The
// loader (model_loaders.h) fills the record; the embedding width is whatever
// the loaded model gives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cull/models/model_capabilities.h"
#include "cull/models/ort_session.h"
#include "cull/models/preprocess.h"
#include "cull/models/preprocess_descriptor.h"

namespace lumvane::models {

struct SceneEmbedding {
  std::vector<float> vector;
  std::uint32_t dim = 0;
  bool l2_normalized = true;
};

// Built once per loaded bundle and only read afterwards; shared read-only
// between threads (runs are serialised by the session's own lock).
struct SceneModel {
  std::shared_ptr<SharedSession> session;
  BatchCapability batch_capability;
  PreprocessDescriptor preprocess;  // "RGB", "imagenet", "NCHW", "f32", "1", effective batch, input size
  std::int64_t registry_id = 0;
  std::uint32_t effective_batch = 1;  // photos per run at most (0 counts as 1)
  std::uint32_t backend_target = 1;   // the batch the backend aims at (the requested batch)
  ModelCapabilities capabilities;     // embed only

  std::string model_name() const { return "scene"; }
  std::int64_t model_registry_id() const { return registry_id; }
  const PreprocessDescriptor& preprocess_descriptor() const { return preprocess; }

  // One embedding per image, in order, in chunks of effective_batch. Errors:
  // "dino preprocess failed", "dino batch preprocess failed", "dino packed
  // output len L not divisible by batch N", or the session's text. The first
  // failing chunk fails the whole call.
  Result<std::vector<SceneEmbedding>> embed_scene_batch(ImageRefs images) const;

  // One embedding of a 224 x 224 image of bytes 128; "dino empty" or "dino
  // warmup invalid" for an unusable answer. Logs the batch settings.
  Status warm_up_scene_model() const;
};

// The names the loaders of the model store use for the same type.
using SceneEmbedder = SceneModel;

// Divides v by its 32-bit Euclidean norm when that is above 1e-12.
void l2_normalise(std::vector<float>& v);

}  // namespace lumvane::models

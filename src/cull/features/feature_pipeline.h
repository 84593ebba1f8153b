// The features phase: decode producers -> one scene-batch consumer -> two
// enrichment workers -> the feature writer, joined by channels. Photos whose
// planned features are already stored count as done at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/channel.h"
#include "base/result.h"
#include "cull/features/analysis_image.h"
#include "cull/features/feature_writer_thread.h"
#include "cull/features/features_phase.h"
#include "cull/jobs/job_store_cull_album.h"
#include "cull/models/infer_backend.h"
#include "cull/models/ort_session.h"

namespace lumvane::models {
struct ActiveModelBundle;
}

namespace lumvane::cull {

inline constexpr std::size_t kSceneChannelMax = 32;
inline constexpr std::size_t kEnrichmentChannelCapacity = 128;
inline constexpr std::uint32_t kPipelineDecodeEdge = 1024;

struct FeatureStats {
  std::atomic<std::uint64_t> photos{0};
  std::atomic<std::uint64_t> face_ms_total{0};
  std::atomic<std::uint64_t> obj_ms_total{0};
  std::atomic<std::uint64_t> scene_ms_total{0};
  std::atomic<std::uint64_t> scene_batches{0};
  std::atomic<std::uint64_t> scene_n{0};
  models::LockWaitTally lock_waits;  // this run's threads only
};

// What the phase's threads share: the processed counter (the value after a
// photo's increment is its progress) and the pipeline's cancel flag.
struct PipelineCounters {
  std::atomic<std::int64_t> processed{0};
  std::atomic<bool> cancelled{false};
};

// Each thread's own copy; the shared parts are shared handles.
struct FeatureWorkerContext {
  models::InferBackendChoice backend;
  FeatureSender writer;
  CullProgressContext progress;
  FeaturePlan plan;
  std::filesystem::path previews_dir;
  db::SharedDb catalogue;
  std::stop_token cancel;
  std::shared_ptr<FeatureStats> stats;
  std::shared_ptr<PipelineCounters> counters;
  std::int64_t album_id = 0;
  std::int64_t job_id = 0;
  std::size_t scene_batch = 1;
  std::uint32_t scene_side = 224;  // the scene model's input side
};

struct DecodedPhoto {
  std::optional<models::Tensor4> scene_input;  // (1, 3, 224, 224) when the plan wants scenes
  CullPhoto photo;
  AnalysisImage picture;
  std::uint64_t decode_ms = 0;
};

struct EnrichmentItem {
  CullPhoto photo;
  AnalysisImage picture;
  std::uint64_t decode_ms = 0;
};

// The last path component when it is valid UTF-8, else the whole path.
std::string photo_display_name(const std::string& file_path);

// The job's cancel flag or its cancel request (a query error counts as no).
bool cancel_seen(const FeatureWorkerContext& ctx);

// Counts the photo as having left the pipeline: the counter, its value to
// the writer, and one progress event.
void count_processed(const FeatureWorkerContext& ctx);

// The decode producer: work queue -> decoded photos. Never fails.
void decode_worker(const FeatureWorkerContext& ctx, base::Receiver<CullPhoto> queue,
                   base::Sender<DecodedPhoto> out, std::size_t index, std::int64_t scene_model_id);

// The scene-batch consumer: batches of ctx.scene_batch through the scene
// model, embeddings to the writer, photos on to enrichment. Never fails.
void ort_scene_consumer(const FeatureWorkerContext& ctx, base::Receiver<DecodedPhoto> input,
                        base::Sender<EnrichmentItem> out, const models::ActiveModelBundle& models);

// One enrichment worker: until the channel ends, a cancel is seen or a
// photo fails (its error is the worker's).
Status enrichment_worker(const FeatureWorkerContext& ctx, base::Receiver<EnrichmentItem> input,
                         const models::ActiveModelBundle& models);

// One photo: the face pass and object detection when planned and loaded,
// their results or 'failed' states to the writer, the photo's log line,
// stage timing and count. A model's failure fails only its feature.
Status extract_photo_features(const FeatureWorkerContext& ctx, const models::ActiveModelBundle& models,
                              const EnrichmentItem& item);

// The photo's objects (an empty list too) to the writer, or object_detection
// 'failed' with the model's text; nothing when objects are not planned or
// no detector is loaded. Never fails.
void detect_photo_objects(const FeatureWorkerContext& ctx, const models::ActiveModelBundle& models,
                          const CullPhoto& photo, const AnalysisImage& picture);

// The whole phase.
Result<FeatureOutcome> run_feature_pipeline(const FeaturesPhaseInput& in);

}  // namespace lumvane::cull

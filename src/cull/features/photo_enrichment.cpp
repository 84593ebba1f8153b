// The enrichment workers of the features phase: per photo object detection,
// its results or state to the writer, the photo's log line, timing row and
// count.
#include <chrono>
#include <string>

#include "base/debug_log.h"
#include "cull/features/feature_pipeline.h"
#include "cull/models/active_model_bundle.h"
#include "db/album_process_log.h"

namespace lumvane::cull {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void detect_photo_objects(const FeatureWorkerContext& ctx, const models::ActiveModelBundle& models,
                          const CullPhoto& photo, const AnalysisImage& picture) {
  if (!ctx.plan.objects || !models.object) return;
  const models::ObjectDetectorModel& detector = *models.object;
  auto objects = detector.detect_objects(picture.image);
  if (!objects) {
    ctx.writer.send(FeatureWriteItem::FeatureState{photo.id, detector.model_registry_id(), ctx.job_id,
                                                   kObjectDetectionFeature, FeatureStatus::Failed,
                                                   objects.message()});
    return;
  }
  // Sent even when empty: the writer stores 'ready' with the (no) rows.
  ctx.writer.send(FeatureWriteItem::Objects{photo.id, ctx.album_id, detector.model_registry_id(), ctx.job_id,
                                            std::move(objects).value()});
}

Status extract_photo_features(const FeatureWorkerContext& ctx, const models::ActiveModelBundle& models,
                              const EnrichmentItem& item) {
  const auto start = Clock::now();
  const std::string name = photo_display_name(item.photo.file_path);
  // The face pass is not built yet: faces are never planned.
  const std::uint64_t face_ms = 0;

  const auto objects_start = Clock::now();
  detect_photo_objects(ctx, models, item.photo, item.picture);
  const std::uint64_t obj_ms = elapsed_ms(objects_start);
  const std::string eyes_obj = "serial";

  ctx.stats->photos += 1;
  ctx.stats->face_ms_total += face_ms;
  ctx.stats->obj_ms_total += obj_ms;
  const ImageLoadTimings& t = item.picture.timings;
  const std::uint64_t total_ms = elapsed_ms(start) + item.decode_ms;
  base::push_debug_log("[cull] photo_id=" + std::to_string(item.photo.id) + " file=" + name + " decode=" +
                       std::to_string(item.decode_ms) + "ms source=" + item.picture.source +
                       " read=" + std::to_string(t.read_ms) + " jpeg=" + std::to_string(t.jpeg_ms) +
                       " orient=" + std::to_string(t.orient_ms) + " resize=" + std::to_string(t.resize_ms) +
                       " hq_ensure=" + std::to_string(t.hq_ensure_ms) +
                       " raw_to_jpeg=" + std::to_string(t.raw_to_jpeg_ms) + " scene=batched face=" +
                       std::to_string(face_ms) + "ms obj=" + std::to_string(obj_ms) + "ms eyes_obj=" + eyes_obj +
                       " total=" + std::to_string(total_ms) + "ms ok");
  ctx.writer.send(FeatureWriteItem::StageTiming{ctx.job_id, item.photo.id, "features",
                                                static_cast<double>(total_ms), 1,
                                                std::string(models::infer_backend_name(ctx.backend.backend))});
  count_processed(ctx);
  return Status::ok();
}

Status enrichment_worker(const FeatureWorkerContext& ctx, base::Receiver<EnrichmentItem> input,
                         const models::ActiveModelBundle& models) {
  db::enter_album_log_context(ctx.album_id);
  base::push_debug_log("[cull] enrichment consumer ready");
  Status result = Status::ok();
  while (auto item = input.recv()) {
    if (cancel_seen(ctx)) {
      ctx.counters->cancelled = true;
      break;
    }
    result = extract_photo_features(ctx, models, *item);
    if (!result) break;
  }
  db::clear_album_log_context();
  return result;
}

}  // namespace lumvane::cull

// The enrichment workers of the features phase: per photo the face pass and
// object detection, their results and states to the writer, the photo's log
// line, timing row and count.
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "cull/features/feature_pipeline.h"
#include "cull/models/active_model_bundle.h"
#include "db/album_process_log.h"

namespace lumvane::cull {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The faces of one photo and how long finding them took.
struct FacePass {
  std::vector<models::FaceRecord> faces;
  std::uint64_t analyze_ms = 0;
};

// The face analysis of one photo; on failure face_detection 'failed' with
// the model's text goes to the writer, the failure's face_detail line is
// logged, and there is no pass.
std::optional<FacePass> analyse_photo_faces(const FeatureWorkerContext& ctx, const models::FaceBackend& backend,
                                            const EnrichmentItem& item, const std::string& name) {
  const auto start = Clock::now();
  const models::FaceAnalysisWants wants{.embeddings = ctx.plan.face_emb,
                                        .eyes = ctx.plan.eyes && !backend.defers_eyes()};
  auto faces = backend.analyze_faces(item.picture.image, nullptr, wants, nullptr);
  const std::uint64_t analyze_ms = elapsed_ms(start);
  if (!faces) {
    const std::string error = faces.error().text();
    base::push_debug_log("[cull] face_detail photo=" + name + " n=0 hires_ms=0 hires_source=- hires=0x0 analyze_ms=" +
                         std::to_string(analyze_ms) + " eyes_enrich_ms=0 store_ms=0 err=" + error);
    ctx.writer.send(FeatureWriteItem::FeatureState{item.photo.id, backend.model_registry_id(), ctx.job_id,
                                                   kFaceDetectionFeature, FeatureStatus::Failed, error});
    return std::nullopt;
  }
  return FacePass{std::move(faces).value(), analyze_ms};
}

// Queues the faces (an empty list too: the writer stores 'ready' and no
// rows) with the size of the picture their boxes refer to; logs the
// face_detail line. The pass's face_ms.
std::uint64_t store_photo_faces(const FeatureWorkerContext& ctx, const models::FaceBackend& backend,
                                const EnrichmentItem& item, const std::string& name, FacePass pass,
                                const std::string& eyes_obj) {
  const std::size_t n = pass.faces.size();
  const auto start = Clock::now();
  ctx.writer.send(FeatureWriteItem::Faces{item.photo.id, ctx.album_id, backend.model_registry_id(), ctx.job_id,
                                          std::move(pass.faces), item.picture.image.width,
                                          item.picture.image.height});
  const std::uint64_t store_ms = elapsed_ms(start);
  base::push_debug_log("[cull] face_detail photo=" + name + " n=" + std::to_string(n) +
                       " hires_ms=0 hires_source=- hires=0x0 hires_load=[-] analyze_ms=" +
                       std::to_string(pass.analyze_ms) + " eyes_enrich_ms=0 store_ms=" + std::to_string(store_ms) +
                       " eyes_obj=" + eyes_obj);
  return saturating_add(pass.analyze_ms, store_ms);
}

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
  std::optional<FacePass> faces;
  if (ctx.plan.face_det && models.face) faces = analyse_photo_faces(ctx, *models.face, item, name);

  // Eyes are not analysed yet, so objects always follow the faces serially.
  const auto objects_start = Clock::now();
  detect_photo_objects(ctx, models, item.photo, item.picture);
  const std::uint64_t obj_ms = elapsed_ms(objects_start);
  const std::string eyes_obj = "serial";

  std::uint64_t face_ms = 0;
  if (faces) face_ms = store_photo_faces(ctx, *models.face, item, name, std::move(*faces), eyes_obj);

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

// Decode producers and the scene-batch consumer of the features phase.
#include <chrono>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "cull/features/feature_pipeline.h"
#include "cull/jobs/cull_progress.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/models/active_model_bundle.h"
#include "cull/models/preprocess.h"
#include "db/album_process_log.h"

namespace lumvane::cull {

namespace {

using Clock = std::chrono::steady_clock;
// The feature name on every scene state row, whether the row comes from a decode failure, a skip
// or a failed batch.
constexpr const char* kSceneFeature = "scene_embedding";

// Queues one scene_embedding state row for the photo under this run's job, so a photo that never
// gets an embedding still has a recorded outcome.
void send_scene_state(const FeatureWorkerContext& ctx, std::int64_t photo_id, std::int64_t model_id,
                      FeatureStatus status, std::string error_code) {
  ctx.writer.send(FeatureWriteItem::FeatureState{photo_id, model_id, ctx.job_id, kSceneFeature, status,
                                                 std::move(error_code)});
}

// The inputs stacked into one (n, 3, S, S) tensor; none when any is missing
// or of another shape.
std::optional<models::Tensor4> stack_scene_inputs(const std::vector<DecodedPhoto>& batch) {
  // An empty batch, or a first photo with no prepared input, gives no tensor, and the caller falls
  // back to handing over the images themselves.
  if (batch.empty() || !batch.front().scene_input) return std::nullopt;
  models::Tensor4 out;
  out.dims = batch.front().scene_input->dims;
  for (const DecodedPhoto& p : batch) {
    // Every input must have the first one's dims; one mismatch or one missing input abandons
    // stacking for the whole batch.
    if (!p.scene_input || p.scene_input->dims != out.dims) return std::nullopt;
    // Data is appended in batch order, so slice i of the tensor is photo i and the embeddings come
    // back in the same order.
    out.data.insert(out.data.end(), p.scene_input->data.begin(), p.scene_input->data.end());
  }
  // The leading dimension becomes the photo count, so three photos give the (3, 3, S, S) shape
  // described above.
  out.dims[0] = static_cast<std::int64_t>(batch.size());
  return out;
}

void run_scene_batch(std::vector<DecodedPhoto>& batch, const models::SceneModel& scene,
                     const FeatureWorkerContext& ctx, const base::Sender<EnrichmentItem>& out) {
  if (batch.empty()) return;
  // Moving the batch out and clearing the caller's vector leaves that vector empty for refilling,
  // even when cancellation or a failure returns early below.
  std::vector<DecodedPhoto> photos = std::move(batch);
  batch.clear();
  // On cancel the batch is dropped before inference; its photos are neither counted nor passed on.
  if (cancel_seen(ctx)) {
    ctx.counters->cancelled = true;
    return;
  }
  if (ctx.plan.scene) {
    const auto start = Clock::now();
    Result<std::vector<models::SceneEmbedding>> embedded = Error{""};
    if (auto tensor = stack_scene_inputs(photos)) {
      embedded = scene.embed_scene_tensor(*tensor, photos.size());
    } else {
      std::vector<const thumbnails::RgbImage*> refs;
      for (const DecodedPhoto& p : photos) refs.push_back(&p.picture.image);
      embedded = scene.embed_scene_batch(refs);
    }
    // When inference fails, each photo in the batch gets a failed state carrying the model's
    // message and is counted as processed, and none of them reach enrichment.
    if (!embedded) {
      for (const DecodedPhoto& p : photos) {
        send_scene_state(ctx, p.photo.id, scene.model_registry_id(), FeatureStatus::Failed, embedded.message());
        count_processed(ctx);
      }
      return;
    }
    const std::uint64_t duration_ms = elapsed_ms(start);
    base::push_debug_log("[cull] ort scene_batch n=" + std::to_string(embedded->size()) +
                         " duration_ms=" + std::to_string(duration_ms));
    ctx.stats->scene_ms_total += duration_ms;
    ctx.stats->scene_batches += 1;
    ctx.stats->scene_n += embedded->size();
    // Embeddings are paired with photos by position; if fewer come back than photos were sent, the
    // extra photos get no embedding row but still go on to enrichment.
    for (std::size_t i = 0; i < photos.size() && i < embedded->size(); ++i) {
      models::SceneEmbedding& e = (*embedded)[i];
      ctx.writer.send(FeatureWriteItem::SceneEmbedding{photos[i].photo.id, ctx.album_id,
                                                       scene.model_registry_id(), ctx.job_id,
                                                       std::move(e.vector), e.l2_normalized});
    }
  }
  // With scene off, photos come straight here. A stop request, or an output that refuses the item,
  // flags cancellation and drops the rest of the batch.
  for (DecodedPhoto& p : photos) {
    if (ctx.cancel.stop_requested() ||
        !out.send(EnrichmentItem{std::move(p.photo), std::move(p.picture), p.decode_ms})) {
      ctx.counters->cancelled = true;
      return;
    }
  }
}

}  // namespace

// One of several decoders sharing one queue (index only labels the log). Each decodes a photo to
// RGB at kPipelineDecodeEdge and hands it to the scene consumer.
void decode_worker(const FeatureWorkerContext& ctx, base::Receiver<CullPhoto> queue,
                   base::Sender<DecodedPhoto> out, std::size_t index, std::int64_t scene_model_id) {
  db::enter_album_log_context(ctx.album_id);
  base::push_debug_log("[cull] decode worker=" + std::to_string(index) + " ready");
  const PreviewCacheRef cache{ctx.previews_dir, ctx.album_id};
  while (auto photo = queue.recv()) {
    if (cancel_seen(ctx)) {
      ctx.counters->cancelled = true;
      break;
    }
    const std::string name = photo_display_name(photo->file_path);
    const auto start = Clock::now();
    std::optional<std::filesystem::path> preview;
    // A stored preview path is passed when the catalogue has one; otherwise decode_photo_rgb gets
    // none alongside the file path and the cache.
    if (photo->preview_path) preview = *photo->preview_path;
    auto picture = decode_photo_rgb(preview, photo->file_path, kPipelineDecodeEdge, cache);
    const std::uint64_t decode_ms = elapsed_ms(start);
    const std::string head =
        "[cull] photo_id=" + std::to_string(photo->id) + " file=" + name + " decode=" + std::to_string(decode_ms);
    // A decode failure is logged, recorded as failed and counted here, so the photo never reaches
    // the scene consumer.
    if (!picture) {
      base::push_debug_log(head + "ms source=- fail reason=decode:" + picture.message());
      send_scene_state(ctx, photo->id, scene_model_id, FeatureStatus::Failed, picture.message());
      count_processed(ctx);
      continue;
    }
    // Empty pixels or a photo already flagged corrupted count as skipped, not failed.
    if (picture->image.pixels.empty() || photo->is_corrupted) {
      base::push_debug_log(head + "ms source=" + picture->source + " skip reason=hard_invalid");
      send_scene_state(ctx, photo->id, scene_model_id, FeatureStatus::Skipped, "hard_invalid");
      count_processed(ctx);
      continue;
    }
    DecodedPhoto decoded;
    // Resizing for the scene model runs on the decoder threads, so the single consumer only has to
    // stack.
    if (ctx.plan.scene) decoded.scene_input = models::resize_for_model(picture->image, ctx.scene_side);
    decoded.photo = std::move(*photo);
    decoded.picture = std::move(picture).value();
    decoded.decode_ms = decode_ms;
    // A refused send ends this worker without setting the cancelled flag.
    if (!out.send(std::move(decoded))) break;
  }
  db::clear_album_log_context();
}

// Collects decoded photos into batches of ctx.scene_batch and runs each batch as it fills. Once
// input ends or a cancel is seen, it runs whatever batch remains.
void ort_scene_consumer(const FeatureWorkerContext& ctx, base::Receiver<DecodedPhoto> input,
                        base::Sender<EnrichmentItem> out, const models::ActiveModelBundle& models) {
  db::enter_album_log_context(ctx.album_id);
  base::push_debug_log("[cull] ORT consumer ready scene_infer_batch=" + std::to_string(ctx.scene_batch));
  std::vector<DecodedPhoto> batch;
  batch.reserve(ctx.scene_batch);
  while (auto photo = input.recv()) {
    if (cancel_seen(ctx)) {
      ctx.counters->cancelled = true;
      break;
    }
    batch.push_back(std::move(*photo));
    // If scene_batch were 0, the size check would always pass, so each photo would run as a batch
    // of one.
    if (batch.size() >= ctx.scene_batch) run_scene_batch(batch, *models.scene, ctx, out);
  }
  // A partial batch left after a cancel is still passed in, but run_scene_batch sees the cancel
  // itself and drops it.
  run_scene_batch(batch, *models.scene, ctx, out);
  db::clear_album_log_context();
}

}  // namespace lumvane::cull

/*
 * Runs the features phase of a cull. It first checks for a cancel, splits the album's photos into
 * already-done and to-analyse, pre-warms HQ previews and counts the done photos at once. The
 * remaining photos pass through an unbounded work channel to the decode producers, then a bounded
 * channel to one scene-batch consumer, then a bounded channel to two enrichment workers, while a
 * separate writer thread stores the results. Each thread gets its own FeatureWorkerContext copy
 * but shares the stats, counters, writer and cancel token through handles. All threads are joined,
 * then the writer is finished, and the phase reports a thread error, a writer failure, a cancel or
 * the processed count.
 */
#include "cull/features/feature_pipeline.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "cull/features/feature_store_reads.h"
#include "cull/features/hq_preview_prewarm.h"
#include "cull/jobs/cull_progress.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/jobs/job_store_cull_runs.h"
#include "cull/models/active_model_bundle.h"
#include "cull/models/execution_providers.h"
#include "db/album_process_log.h"

namespace lumvane::cull {

namespace {

std::string flag(bool b) { return b ? "true" : "false"; }

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
  return out + "]";
}

// A thread of the phase whose body never lets an exception out: it ends
// with its status, or the given text when it threw.
class PipelineThread {
 public:
  // The body starts on the new thread at once. Its return value becomes result_, and an exception
  // of any type is replaced by panic_text, so join never rethrows.
  template <class Body>
  PipelineThread(std::string panic_text, Body body)
      : thread_([this, panic_text = std::move(panic_text), body = std::move(body)]() mutable {
          try {
            result_ = body();
          } catch (...) {
            result_ = Error{panic_text};
          }
        }) {}
  PipelineThread(const PipelineThread&) = delete;
  PipelineThread& operator=(const PipelineThread&) = delete;

  // Waits for the body if the thread is still joinable, then gives its status; a second call
  // returns the same status without waiting.
  Status join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  Status result_ = Status::ok();
  std::jthread thread_;  // last: starts after result_ exists
};

// Ends the run and the job 'cancelled' and says so with one progress event.
Result<FeatureOutcome> end_cancelled(const FeaturesPhaseInput& in, std::int64_t processed) {
  // The database is marked first. If that fails, its error is returned and no cancelled event is
  // sent; otherwise the outcome carries the processed count and cancelled set to true.
  if (auto s = mark_cull_cancelled(in.db, in.job_id, in.cull_run_id); !s) return s.error().to_error();
  emit_cull_progress(in.progress, "cancelled", processed, in.progress.total, kCullCancelled);
  return FeatureOutcome{processed, true};
}

}  // namespace

// Cuts at the last '/': "a/b/c.jpg" gives "c.jpg", while "c.jpg" or a path ending in '/' is
// returned whole.
std::string photo_display_name(const std::string& file_path) {
  const std::size_t slash = file_path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == file_path.size()) return file_path;
  return file_path.substr(slash + 1);
}

bool cancel_seen(const FeatureWorkerContext& ctx) {
  // The stop token is checked first, so the catalogue is queried only when no stop was requested;
  // a failed query reads as not cancelled.
  if (ctx.cancel.stop_requested()) return true;
  auto requested = is_cull_cancel_requested(ctx.catalogue, ctx.job_id);
  return requested && *requested;
}

void count_processed(const FeatureWorkerContext& ctx) {
  // The value after the increment is this photo's position: if 7 photos were counted before, this
  // one reports 8 both to the writer and in the progress event.
  const std::int64_t n = ++ctx.counters->processed;
  ctx.writer.send(FeatureWriteItem::Processed{ctx.job_id, n});
  emit_cull_progress(ctx.progress, "features", n, ctx.progress.total, kCullRunning);
}

Result<FeatureOutcome> run_feature_pipeline(const FeaturesPhaseInput& in) {
  const std::shared_ptr<const models::ActiveModelBundle> bundle = in.models.bundle;
  // A cancel raised before the phase starts ends it ahead of any work.
  bool cancelled_early = in.cancel.stop_requested();
  // The job's stored cancel request is read only when the stop token is clear; a query error
  // counts as no request.
  if (!cancelled_early) {
    auto requested = is_cull_cancel_requested(in.db, in.job_id);
    cancelled_early = requested && *requested;
  }
  // An early cancel reports 0 processed, because nothing has been counted yet.
  if (cancelled_early) return end_cancelled(in, 0);
  // Runs whose models were described without loading them (no sessions)
  // have nothing to analyse with.
  if (!bundle || !bundle->scene) {
    base::push_debug_log("[cull] features skipped: no scene model session is loaded");
    // The phase reports zero processed and not cancelled without marking the job in any way.
    return FeatureOutcome{0, false};
  }
  const models::SceneModel& scene = *bundle->scene;

  auto photos = load_photos_for_cull(in.db, in.album_id);
  if (!photos) return photos.error().to_error();
  const std::size_t indexed = photos->size();
  std::optional<std::int64_t> face_id;
  std::optional<std::int64_t> object_id;
  if (in.models.face) face_id = in.models.face->registry_id;
  if (in.models.object) object_id = in.models.object->registry_id;
  // A photo is analysed when any planned feature lacks a finished state for its model. The face
  // and object ids stay empty when those slots are not loaded, which forces analysis whenever
  // those features are planned.
  auto split = split_photos_by_feature_state(in.db, std::move(*photos), in.plan, scene.model_registry_id(),
                                             face_id, object_id);
  if (!split) return split.error().to_error();
  std::vector<CullPhoto>& to_process = split->to_analyse;
  const std::vector<CullPhoto>& done = split->already_done;

  const models::InferBackendChoice backend = models::infer_backend();
  // One producer for zero or one photo, otherwise two; for example, 5 photos get 2 producers.
  const std::size_t decode_workers = to_process.size() < 2 ? 1 : 2;
  // The CPU backend always batches 4 scenes. Other backends use their hint clamped to 1..16, so a
  // hint of 0 becomes 1 and a hint of 40 becomes 16.
  const std::size_t scene_infer_batch =
      backend.backend == models::InferBackend::Cpu ? 4 : std::clamp<std::size_t>(backend.scene_batch_hint, 1, 16);
  base::push_debug_log("[cull] features start album=" + std::to_string(in.album_id) +
                       " indexed=" + std::to_string(indexed) + " skip_ready=" + std::to_string(done.size()) +
                       " to_process=" + std::to_string(to_process.size()) +
                       " backend=" + std::string(models::infer_backend_name(backend.backend)) +
                       " decode_workers=" + std::to_string(decode_workers) +
                       " ort_workers=1 scene_infer_batch=" + std::to_string(scene_infer_batch) +
                       " face=" + flag(in.plan.face_det) + " object=" + flag(in.plan.objects) +
                       " plan_unsupported=" + quoted_list(in.plan.unsupported));
  base::push_debug_log("[cull] pipeline: " + std::to_string(decode_workers) +
                       " decode producers → 1 ORT scene batch consumer → 2 enrichment workers"
                       " (face SCRFD + MediaPipe eyes ∥ YOLO)");
  // The prewarm runs even for an empty album, and a true return ends the run as cancelled with 0
  // processed.
  if (prewarm_hq_previews(in, to_process)) return end_cancelled(in, 0);
  if (indexed == 0) return FeatureOutcome{0, false};

  auto counters = std::make_shared<PipelineCounters>();
  // Each already-done photo is counted one at a time, stored on the job and emitted as progress,
  // so progress starts at the number of done photos.
  for (std::size_t i = 0; i < done.size(); ++i) {
    const std::int64_t n = ++counters->processed;
    if (auto s = set_cull_job_processed(in.db, in.job_id, n); !s) return s.error().to_error();
    emit_cull_progress(in.progress, "features", n, in.progress.total, kCullRunning);
  }
  // With nothing left to analyse, no writer or worker thread is started.
  if (to_process.empty()) return FeatureOutcome{counters->processed, false};
  // Sends the starting count once more, so there is a progress event even when no photo was
  // already done.
  emit_cull_progress(in.progress, "features", counters->processed, in.progress.total, kCullRunning);

  auto stats = std::make_shared<FeatureStats>();

  // All photos are queued up front. The phase's own sender is then dropped, so the producers see
  // the channel end once the queue is empty.
  auto [work_tx, work_rx] = base::make_channel<CullPhoto>();
  for (CullPhoto& p : to_process)
    if (!work_tx.send(std::move(p))) return Error{"sending on a disconnected channel"};
  { auto closing = std::move(work_tx); }

  // The batch size is the largest of the backend's batch, the model's preferred batch and 1; for
  // example, a CPU batch of 4 with a model batch of 8 gives 8.
  const std::size_t b = std::max<std::size_t>({scene_infer_batch, scene.preprocess_descriptor().batch, 1});
  // The scene channel holds one batch per producer, capped at kSceneChannelMax: a batch of 8 with
  // 2 producers gives 16, and a batch of 20 with 2 producers gives 40, capped to 32.
  const std::size_t scene_capacity = std::min(std::max(b * decode_workers, b), kSceneChannelMax);
  auto [scene_tx, scene_rx] = base::make_bounded_channel<DecodedPhoto>(scene_capacity);
  auto [enrich_tx, enrich_rx] = base::make_bounded_channel<EnrichmentItem>(kEnrichmentChannelCapacity);

  // The writer starts before the workers because every worker sends to it through its context.
  auto writer = spawn_feature_db_writer(in.db);
  if (!writer) return writer.error().to_error();

  // The scene side falls back to 224 when the model's preprocess reports an input size of 0.
  FeatureWorkerContext ctx{backend,  writer->sender(), in.progress, in.plan,    in.previews_dir, in.db,
                           in.cancel, stats,           counters,    in.album_id, in.job_id,       b,
                           scene.preprocess.input_size == 0 ? 224u : scene.preprocess.input_size};
  // Holds one status per thread, in start order: the producers, then the consumer, then the
  // enrichers.
  std::vector<Status> failures;
  {
    std::vector<std::unique_ptr<PipelineThread>> producers;
    for (std::size_t i = 0; i < decode_workers; ++i) {
      producers.push_back(std::make_unique<PipelineThread>(
          "decode worker panicked", [ctx, rx = work_rx, tx = scene_tx, i, id = scene.model_registry_id()] {
            decode_worker(ctx, rx, tx, i, id);
            return Status::ok();
          }));
    }
    { auto drop_rx = std::move(work_rx); auto drop_tx = std::move(scene_tx); }
    // The phase released its work receiver and scene sender just before this, so only the
    // producers keep the scene channel open. The captured bundle pointer keeps the models alive
    // while this thread runs.
    PipelineThread consumer("ORT consumer panicked", [ctx, rx = std::move(scene_rx), tx = enrich_tx, bundle] {
      models::LockWaitScope waits(ctx.stats->lock_waits);
      ort_scene_consumer(ctx, rx, tx, *bundle);
      return Status::ok();
    });
    std::vector<std::unique_ptr<PipelineThread>> enrichers;
    // Both enrichers read from one receiver. Right after they start, the phase releases its own
    // enrichment receiver and sender and its context, so only the consumer keeps that channel
    // open.
    for (int i = 0; i < 2; ++i) {
      enrichers.push_back(std::make_unique<PipelineThread>(
          "enrichment consumer panicked",
          [ctx, rx = enrich_rx, bundle] {
            models::LockWaitScope waits(ctx.stats->lock_waits);
            return enrichment_worker(ctx, rx, *bundle);
          }));
    }
    { auto drop_rx = std::move(enrich_rx); auto drop_tx = std::move(enrich_tx); auto drop_ctx = std::move(ctx); }
    // Every thread is joined, in pipeline order, before any status is looked at.
    for (auto& p : producers) failures.push_back(p->join());
    failures.push_back(consumer.join());
    for (auto& e : enrichers) failures.push_back(e->join());
  }
  // The writer is finished only after every worker has been joined, so no worker is still sending
  // to it.
  const FeatureWriteOutcome written = writer->finish();
  // A thread's error takes precedence over a writer failure; the first failing thread in join
  // order is the one reported.
  for (const Status& s : failures)
    if (!s) return s.error();
  // Results the writer could not store must not pass for a finished phase.
  if (!written.complete()) return Error{written.failure_text()};

  // The count is at least 1 so the averages never divide by zero; a run that counted no photos
  // logs photos=1.
  const std::uint64_t photos_done = std::max<std::uint64_t>(stats->photos, 1);
  const std::uint64_t batches = stats->scene_batches;
  const std::uint64_t waits = stats->lock_waits.waits;
  const std::uint64_t wait_ms = stats->lock_waits.wait_ms_total;
  base::push_debug_log(
      "[cull] features summary photos=" + std::to_string(photos_done) +
      " face_ms_total=" + std::to_string(stats->face_ms_total) +
      " face_ms_avg=" + std::to_string(stats->face_ms_total / photos_done) +
      " obj_ms_total=" + std::to_string(stats->obj_ms_total) +
      " obj_ms_avg=" + std::to_string(stats->obj_ms_total / photos_done) +
      " scene_ms_total=" + std::to_string(stats->scene_ms_total) + " scene_batches=" + std::to_string(batches) +
      " scene_n=" + std::to_string(stats->scene_n) +
      " scene_ms_avg_batch=" + std::to_string(batches ? stats->scene_ms_total / batches : 0) +
      " ort_lock_wait_ms_total=" + std::to_string(wait_ms) + " ort_lock_waits=" + std::to_string(waits) +
      " ort_lock_wait_ms_avg=" + std::to_string(waits ? wait_ms / waits : 0));

  // A cancel seen by a worker is turned into the cancelled job state only here, after the summary,
  // with the count that was reached.
  if (counters->cancelled) return end_cancelled(in, counters->processed);
  return FeatureOutcome{counters->processed, false};
}

}  // namespace lumvane::cull

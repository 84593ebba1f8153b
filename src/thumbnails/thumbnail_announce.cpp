/*
 * Records and announces finished grid thumbnails. emit_thumbnail_generated queues the catalogue
 * write and then fires the event. count_fast_announcement adds one fast-step timing to the
 * process-wide counters and then calls log_thumbnail_metrics, which prints only at every 50th
 * announcement.
 */
#include "thumbnails/thumbnail_announce.h"

#include "base/debug_log.h"
#include "thumbnails/thumbnail_queue.h"

namespace lumvane::thumbnails {

ThumbnailMetrics& thumbnail_metrics() {
  // A function-local static, so the counters are built on first use and shared by every caller in
  // the process.
  static ThumbnailMetrics metrics;
  return metrics;
}

void emit_thumbnail_generated(const PreviewEventSink& events, const db::WriteSender& writer,
                              std::int64_t album_id, const std::string& file_path,
                              const std::filesystem::path& preview_path) {
  // The write is queued before the event is emitted; an empty sink skips only the event, never the
  // write.
  writer.send(db::WriteOp::SetPreviewPath{album_id, file_path, preview_path.string()});
  nlohmann::ordered_json payload;
  payload["albumId"] = album_id;
  payload["filePath"] = file_path;
  payload["previewPath"] = preview_path.string();
  if (events) events(kThumbnailGeneratedEvent, payload);
}

void count_fast_announcement(ThumbnailMetrics& metrics, std::uint64_t elapsed_ms) {
  metrics.total_ms.fetch_add(elapsed_ms, std::memory_order_relaxed);
  metrics.emit_n.fetch_add(1, std::memory_order_relaxed);
  log_thumbnail_metrics(metrics);
}

void log_thumbnail_metrics(const ThumbnailMetrics& metrics) {
  const std::uint64_t n = metrics.emit_n.load(std::memory_order_relaxed);
  // Example: with emit_n 100 and total_ms 2500 this logs avg_ms=25, and at 101 it logs nothing.
  // The other counters are loaded one by one, so the line is not a single snapshot.
  if (n == 0 || n % 50 != 0) return;
  const std::uint64_t avg = metrics.total_ms.load(std::memory_order_relaxed) / n;
  base::push_debug_log("[thumb] metrics emit_n=" + std::to_string(n) + " avg_ms=" + std::to_string(avg) +
                       " via_exif=" + std::to_string(metrics.via_exif.load()) +
                       " via_libraw=" + std::to_string(metrics.via_libraw.load()) +
                       " hq_fallback=" + std::to_string(metrics.hq_fallback.load()) +
                       " seed_emit=" + std::to_string(metrics.seed_emit.load()) +
                       " pending=" + std::to_string(pending_fast_thumbnails()));
}

}  // namespace lumvane::thumbnails

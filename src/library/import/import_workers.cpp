/*
 * Runs the third and fourth stages of an import. Each metadata worker takes a ValidatedFile while
 * holding an album preview pass, extracts its metadata and fast preview, writes the indexed photo,
 * announces the preview, queues a loupe request and sends a QualityJob on quality_tx. The last
 * metadata worker to leave sends one end marker per quality worker. Each quality worker measures
 * its photo, reusing an existing preview when one is found, and writes the quality row. The last
 * quality worker to leave closes the quality stage.
 */
#include "library/import/import_workers.h"

#include <chrono>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "base/debug_log.h"
#include "db/album_process_log.h"
#include "library/import/import_run.h"
#include "library/import/import_scan.h"
#include "library/photo_metadata_extract.h"
#include "library/photo_quality.h"
#include "thumbnails/album_preview_gate.h"
#include "thumbnails/fast_preview.h"
#include "thumbnails/preview_cache.h"
#include "thumbnails/thumbnail_announce.h"

namespace lumvane::library {

namespace fs = std::filesystem;
using base::push_debug_log;

namespace {

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Only dimensions from 1 to the uint32 maximum pass, so 6000 stays 6000 while 0, a negative value
// or one above that range becomes none.
std::optional<std::uint32_t> known_dimension(const std::optional<std::int64_t>& v) {
  if (!v || *v <= 0 || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::int64_t> as_int64(const std::optional<std::uint32_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

// A missing head hash is written as an empty string, and camera_serial and photographer take the
// metadata's body_serial and artist.
db::WriteOp::UpsertIndexedPhoto indexed_photo(const ImportRun& r, const ValidatedFile& file,
                                              const PhotoMetadata& m, std::optional<std::string> preview) {
  db::WriteOp::UpsertIndexedPhoto op;
  op.album_id = r.request.album_id;
  op.file_path = file.path;
  op.file_name = file.file_name;
  op.file_size = static_cast<std::int64_t>(file.size);
  op.file_hash = file.file_hash.value_or("");
  op.format = file.format;
  op.preview_path = std::move(preview);
  op.capture_time = m.capture_time;
  op.camera_make = m.camera_make;
  op.camera_model = m.camera_model;
  op.camera_serial = m.body_serial;
  op.lens = m.lens;
  op.lens_serial = m.lens_serial;
  op.photographer = m.artist;
  op.shutter_speed = m.shutter_speed;
  op.iso = m.iso;
  op.orientation = m.orientation;
  op.width = m.width;
  op.height = m.height;
  op.aperture = m.aperture;
  op.focal_length = m.focal_length;
  return op;
}

// The row's corrupted flag comes from the analysis's decode failure, not from the validator's
// empty-file flag.
db::WriteOp::UpsertQuality quality_row(const ImportRun& r, const std::string& path, const QualityReport& q) {
  db::WriteOp::UpsertQuality op;
  op.album_id = r.request.album_id;
  op.file_path = path;
  op.corrupted = q.decode_failed;
  op.blurry = q.blurry;
  op.black = q.black;
  op.white = q.white;
  op.extreme_exposure = q.extreme_exposure;
  op.sharpness_score = q.sharpness;
  op.black_score = q.black_share;
  op.white_score = q.white_share;
  op.exposure_score = q.exposure;
  op.width = as_int64(q.width);
  op.height = as_int64(q.height);
  return op;
}

void index_photo(ImportRun& r, const ValidatedFile& file) {
  const std::int64_t album_id = r.request.album_id;
  const thumbnails::PreviewSink sink{r.request.previews_folder, album_id, fs::path(file.path)};
  const auto start = std::chrono::steady_clock::now();
  PhotoMetadataResult result = extract_photo_metadata(fs::path(file.path), file.format, &sink);
  // metadata_ms covers only the extraction, not the write or the announcement.
  r.stages.metadata_ms += elapsed_ms(start);
  r.stages.metadata_files += 1;
  std::optional<std::string> preview;
  // The catalogue gets the preview path as text, while the thumbnail event below is given the
  // original path object.
  if (result.fast_preview_path) preview = path_text(*result.fast_preview_path);
  // The photo row is queued before the preview is announced; after a cancel, r.write drops it.
  r.write(indexed_photo(r, file, result.metadata, preview));
  if (preview && !r.is_cancelled()) {
    thumbnails::thumbnail_metrics().seed_emit += 1;
    thumbnails::emit_thumbnail_generated(r.services.events, r.services.writer, album_id, file.path,
                                         *result.fast_preview_path);
  }
  // processed is counted before the cancel check, so a photo finished during a cancel still
  // counts; only the loupe request and the quality job are skipped.
  r.counters.processed += 1;
  if (r.is_cancelled()) return;
  if (r.services.loupe_fit_queue) thumbnails::enqueue_loupe_request(*r.services.loupe_fit_queue, album_id, file.path);
  // Never blocks: the quality channel is unbounded.
  r.quality_tx.send(QualityJob{std::move(result.metadata), file});
}

void measure_photo(ImportRun& r, const QualityJob& job) {
  const std::int64_t album_id = r.request.album_id;
  const fs::path path(job.file.path);
  // An existing preview is looked up first and handed to the analysis; the log line reports that
  // case as "thumb", and any other as "original".
  const std::optional<fs::path> existing = find_existing_preview(r.request.previews_folder, album_id, path);
  const thumbnails::PreviewSink sink{r.request.previews_folder, album_id, path};
  QualityReport q = analyze_photo_quality(
      path, job.file.decodable ? Decodability::Decodable : Decodability::NotDecodable,
      known_dimension(job.metadata.width), known_dimension(job.metadata.height), existing, &sink);
  r.stages.quality_open_ms += q.decode_ms;
  r.stages.quality_analysis_ms += q.analysis_ms;
  // fetch_add plus one gives a 1-based number, counted across all quality workers, for the log
  // line.
  const std::uint64_t number = r.stages.quality_files.fetch_add(1) + 1;
  // The sum saturates instead of wrapping: with decode_ms at the maximum minus 5 and analysis_ms
  // at 10, total is the maximum.
  const std::uint64_t total =
      q.decode_ms > std::numeric_limits<std::uint64_t>::max() - q.analysis_ms ? std::numeric_limits<std::uint64_t>::max()
                                                                              : q.decode_ms + q.analysis_ms;
  push_debug_log("[import] quality file album=" + std::to_string(album_id) + " #" + std::to_string(number) +
                 " name=" + job.file.file_name + " via=" + (existing ? "thumb" : "original") +
                 " open_ms=" + std::to_string(q.decode_ms) + " analyze_ms=" + std::to_string(q.analysis_ms) +
                 " total_ms=" + std::to_string(total));
  r.write(quality_row(r, job.file.path, q));
}

void close_quality_stage(ImportRun& r) {
  const ImportTuning& tuning = r.services.tuning;
  // A cancelled import does not wait for the writer and logs db_flushed=false; otherwise the wait
  // is bounded by quality_barrier_timeout, 120 s by default.
  const bool flushed = !r.is_cancelled() && r.wait_barrier(tuning.quality_barrier_timeout);
  const std::uint64_t files = r.stages.quality_files.load();
  const std::uint64_t open_ms = r.stages.quality_open_ms.load();
  const std::uint64_t analyze_ms = r.stages.quality_analysis_ms.load();
  const std::int64_t wall_ms = steady_now_ms() - r.stages.quality_start_ms.load();
  push_debug_log("[import] quality done album=" + std::to_string(r.request.album_id) +
                 " files=" + std::to_string(files) + " workers=" + std::to_string(r.quality_workers) +
                 " wall_ms=" + std::to_string(wall_ms) + " open_ms=" + std::to_string(open_ms) +
                 " analyze_ms=" + std::to_string(analyze_ms) + " avg_open_ms=" + std::to_string(average_ms(open_ms, files)) +
                 " avg_analyze_ms=" + std::to_string(average_ms(analyze_ms, files)) +
                 " avg_total_ms=" + std::to_string(average_ms(open_ms + analyze_ms, files)) +
                 " db_flushed=" + (flushed ? "true" : "false"));
  // This is called after the barrier wait, whether that wait flushed, timed out or was skipped on
  // cancel.
  r.mark_quality_finished();
}

}  // namespace

std::optional<fs::path> find_existing_preview(const fs::path& previews_folder, std::int64_t album_id,
                                              const fs::path& photo_path) {
  const fs::path dir = thumbnails::album_preview_dir(previews_folder, album_id);
  const std::string key = thumbnails::preview_key(photo_path);
  // The full preview ".jpg" is tried before the "_fast.jpg" one, and the first that exists wins; a
  // status that cannot be read counts as absent.
  for (const char* suffix : {".jpg", "_fast.jpg"}) {
    fs::path candidate = dir / (key + suffix);
    std::error_code ec;
    if (fs::exists(fs::status(candidate, ec))) return candidate;
  }
  return std::nullopt;
}

void import_metadata_worker(const std::shared_ptr<ImportRun>& run,
                            base::Receiver<StageItem<ValidatedFile>> input) {
  ImportRun& r = *run;
  StageExit close_stage([&r] {
    // Only the worker whose increment reaches kMetadataWorkerCount closes the stage, once no
    // metadata worker can still send a QualityJob, so the one marker per r.quality_workers comes
    // after every job in the channel.
    if (r.stages.metadata_finished.fetch_add(1) + 1 != kMetadataWorkerCount) return;
    for (int i = 0; i < r.quality_workers; ++i) r.quality_tx.send(std::nullopt);
    const std::uint64_t files = r.stages.metadata_files.load();
    const std::uint64_t ms = r.stages.metadata_ms.load();
    push_debug_log("[import] metadata done album=" + std::to_string(r.request.album_id) +
                   " files=" + std::to_string(files) + " total_ms=" + std::to_string(ms) +
                   " avg_ms=" + std::to_string(average_ms(ms, files)));
  });
  while (std::optional<StageItem<ValidatedFile>> item = input.recv()) {
    if (!*item || r.is_cancelled()) break;
    r.counters.set_phase("metadata");
    // A pass keeps a deleted album's previews folder from coming back.
    std::optional<thumbnails::AlbumPreviewPass> pass =
        thumbnails::enter_album_previews(r.request.previews_folder, r.request.album_id);
    // A skipped item is not counted as processed and writes nothing.
    if (!pass) continue;  // the album is being deleted
    try {
      index_photo(r, **item);
    } catch (const std::exception& e) {
      // The photo stays pending; the import goes on.
      r.counters.processed += 1;
      push_debug_log("[import] metadata failed name=" + (*item)->file_name + ": " + e.what());
    }
  }
}

void import_quality_worker(const std::shared_ptr<ImportRun>& run, base::Receiver<StageItem<QualityJob>> input) {
  ImportRun& r = *run;
  // The album log context belongs to this thread; the exit work clears it after any stage closing.
  db::set_album_log_context(r.request.album_id, r.request.album_name);
  StageExit close_stage([&r] {
    // The last quality worker to leave runs close_quality_stage inside the exit work, so the stage
    // closes whether its loop ended by marker, drained channel, cancel or throw.
    if (r.stages.quality_finished.fetch_add(1) + 1 == r.quality_workers) close_quality_stage(r);
    db::clear_album_log_context();
  });
  while (std::optional<StageItem<QualityJob>> item = input.recv()) {
    // After a cancel, the loop stops at the next item, and jobs still queued are left unmeasured.
    if (!*item || r.is_cancelled()) break;
    std::optional<thumbnails::AlbumPreviewPass> pass =
        thumbnails::enter_album_previews(r.request.previews_folder, r.request.album_id);
    if (!pass) continue;  // the album is being deleted
    try {
      measure_photo(r, **item);
    } catch (const std::exception& e) {
      // A failed analysis writes no quality row for that photo, and the worker goes on with the
      // next job.
      push_debug_log("[import] quality failed name=" + (*item)->file.file_name + ": " + e.what());
    }
  }
}

}  // namespace lumvane::library

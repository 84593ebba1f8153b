// The announcement of a finished grid thumbnail (catalogue preview path plus
// the "thumbnail-generated" event) and the thumbnail counters with their
// periodic log line. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "db/db_writer.h"
#include "thumbnails/preview_events.h"

namespace lumvane::thumbnails {

inline constexpr const char* kThumbnailGeneratedEvent = "thumbnail-generated";

// Atomics read one by one, without a common lock.
struct ThumbnailMetrics {
  std::atomic<std::uint64_t> emit_n{0};      // announcements by the fast step
  std::atomic<std::uint64_t> total_ms{0};    // the fast step's time up to each of them
  std::atomic<std::uint64_t> via_exif{0};    // fast thumbnails cut from the EXIF thumbnail
  std::atomic<std::uint64_t> via_libraw{0};  // ... from the raw decoder's embedded JPEG
  std::atomic<std::uint64_t> hq_fallback{0};  // jobs handed on with no fast thumbnail
  std::atomic<std::uint64_t> seed_emit{0};   // fast previews announced by the import
};

// The process's counters.
ThumbnailMetrics& thumbnail_metrics();

// Queues SetPreviewPath (a closed writer costs only that, logged by the
// sender) and emits "thumbnail-generated" {albumId, filePath, previewPath}.
// The import pipeline calls it too, adding 1 to seed_emit per fast preview.
void emit_thumbnail_generated(const PreviewEventSink& events, const db::WriteSender& writer,
                              std::int64_t album_id, const std::string& file_path,
                              const std::filesystem::path& preview_path);

// Counts one announcement of the fast step that took `elapsed_ms`, then logs
// the counters line when emit_n is a multiple of 50.
void count_fast_announcement(ThumbnailMetrics& metrics, std::uint64_t elapsed_ms);

// "[thumb] metrics emit_n=.. avg_ms=.. via_exif=.. via_libraw=.. hq_fallback=..
// seed_emit=.. pending=.." when emit_n is a positive multiple of 50.
void log_thumbnail_metrics(const ThumbnailMetrics& metrics);

}  // namespace lumvane::thumbnails

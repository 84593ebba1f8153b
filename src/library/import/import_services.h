// What one import is given: the request create_album makes, the services it
// shares with the rest of the program, and the waits tests may shorten. The
// import's threads (import_run.h) and its starter (import_pipeline.h) both
// read these records.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/db_writer.h"
#include "thumbnails/loupe_queue.h"
#include "thumbnails/preview_events.h"
#include "thumbnails/thumbnail_queue.h"

namespace lumvane::library {

// What create_album hands over for one import.
struct ImportRequest {
  std::int64_t album_id = 0;
  std::int64_t job_id = 0;          // its 'import' job row, status 'pending'
  std::string album_name;           // for the album log context
  std::filesystem::path root_folder;      // as stored (trimmed)
  std::filesystem::path previews_folder;  // the application's previews/ folder
  bool include_subfolders = true;
};

// Waits and stand-ins; the defaults are the product's. Tests shorten the
// waits, make the writer's barrier time out, or refuse a thread by name.
struct ImportTuning {
  std::chrono::milliseconds completion_poll{100};
  std::chrono::milliseconds progress_interval{200};
  std::chrono::milliseconds stats_barrier_timeout{30'000};
  std::chrono::milliseconds quality_barrier_timeout{120'000};
  // Empty: db::wait_write_barrier.
  std::function<bool(const db::WriteSender&, std::chrono::milliseconds)> wait_barrier;
  // Empty: every thread starts. True refuses the thread of that name
  // ("import-7", "import-report", "import-scan", "validator-2", "quality-0"...).
  std::function<bool(std::string_view thread_name)> refuse_thread;
  // Runs on the import thread once the metadata stage has ended, before the
  // root folder is checked; may be empty.
  std::function<void()> on_stages_done;
};

class ImportRegistry;

// The services one import receives, shared with the rest of the program.
struct ImportServices {
  thumbnails::PreviewEventSink events;  // thread-safe; failures dropped
  db::WriteSender writer;
  std::shared_ptr<thumbnails::LoupeQueue> loupe_fit_queue;
  std::shared_ptr<thumbnails::ThumbnailQueue> fast_thumbnail_queue;
  // Refreshes the usage statistics of the album's owner once the import's
  // writes are committed; may be empty.
  std::function<void(std::int64_t album_id)> refresh_owner_stats;
  // Owns the import's threads. REQUIRES: outlives every import it started
  // (AppState declares it after the writer and the worker pools).
  ImportRegistry* registry = nullptr;
  ImportTuning tuning;
};

}  // namespace lumvane::library

// The import of one album's folder: a thread per import that runs a scanner,
// four validators, four metadata workers and four to eight quality workers
// joined by three channels, reports progress by events and the album log,
// and ends the job and the album through the catalogue writer. The registry
// owns every thread of every import, so none outlives the services it uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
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

// Starts the import thread "import-<job id>" and returns at once. An error,
// "spawn import pipeline: " and the reason, when the thread cannot start or
// the registry is shut down; the caller then fails the job and the album.
Status spawn_import_pipeline(const ImportServices& services, ImportRequest request);

// Every running import of the program, with the threads each one started.
// Thread-safe.
class ImportRegistry {
 public:
  ImportRegistry();
  // shutdown().
  ~ImportRegistry();
  ImportRegistry(const ImportRegistry&) = delete;
  ImportRegistry& operator=(const ImportRegistry&) = delete;

  // Stops the album's import (its deletion): raises the cancel flag that
  // every stage polls, unblocks its channels, waits for its threads to end
  // and for the writer to commit what they queued. After it returns the
  // import writes nothing more, emits nothing and creates no preview. An
  // album without an import is left alone.
  void cancel_album_import(std::int64_t album_id);

  // Cancels every import and joins all their threads; later spawns fail.
  void shutdown();

  // Waits until no thread of any import is left (quality workers included);
  // false when the time ran out first.
  bool wait_until_idle(std::chrono::milliseconds timeout);

  struct Impl;

 private:
  friend Status spawn_import_pipeline(const ImportServices& services, ImportRequest request);
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumvane::library

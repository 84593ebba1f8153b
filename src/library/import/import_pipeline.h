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
#include "library/import/import_services.h"

namespace lumvane::library {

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

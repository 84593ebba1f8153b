// The preview worker pools that AppState starts: 4 "thumb-fast-" and 2
// "thumb-hq-" threads draining the two thumbnail queues, 2 "fit-standard-"
// threads rendering loupe fit previews and 2 "loupe-1x1-" threads rendering
// one-to-one previews. The handles are cheap copies sharing the queues and
// the threads; the threads stop and are joined when the last copy goes.
// A default handle has its queues and no threads (nothing is rendered).
#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"
#include "db/db_writer.h"
#include "thumbnails/loupe_queue.h"
#include "thumbnails/preview_events.h"
#include "thumbnails/thumbnail_queue.h"

namespace lumvane::thumbnails {

inline constexpr std::size_t kMaxOneToOneJobs = 16;

// Owns started threads; destroying it requests every stop, then joins.
class WorkerThreads;

struct LoupeWorkers {
  std::shared_ptr<LoupeQueue> fit_queue = std::make_shared<LoupeQueue>(kMaxFitJobs);
  std::shared_ptr<LoupeQueue> one_to_one_queue = std::make_shared<LoupeQueue>(kMaxOneToOneJobs);
  std::shared_ptr<const WorkerThreads> threads;
};

struct ThumbnailWorkers {
  std::shared_ptr<ThumbnailQueue> fast_queue = std::make_shared<ThumbnailQueue>(PendingCount::kCounted);
  std::shared_ptr<ThumbnailQueue> hq_queue = std::make_shared<ThumbnailQueue>(PendingCount::kNotCounted);
  std::shared_ptr<const WorkerThreads> threads;
};

// Errors: "spawn fit worker", "spawn one-to-one worker".
Result<LoupeWorkers> start_loupe_workers(const PreviewEventSink& events, const std::filesystem::path& previews_root);

// Also reads LUMVANE_IDLE_HQ_UPGRADE into the idle-upgrade switch. Errors:
// "spawn thumb-fast worker", "spawn thumb-hq worker".
Result<ThumbnailWorkers> start_thumbnail_workers(const PreviewEventSink& events,
                                                 const std::filesystem::path& previews_root,
                                                 const db::WriteSender& writer);

// For an album being deleted: drops its waiting thumbnail and loupe jobs,
// waits for the renders in progress, removes its previews folder, and keeps
// every later render from re-creating it.
void retire_album_preview_work(const ThumbnailWorkers& thumbnails, const LoupeWorkers& loupe,
                               const std::filesystem::path& previews_root, std::int64_t album_id);

}  // namespace lumvane::thumbnails

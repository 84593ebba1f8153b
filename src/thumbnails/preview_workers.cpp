#include "thumbnails/preview_workers.h"

#include "thumbnails/idle_hq_upgrade.h"

namespace lumvane::thumbnails {

LoupeWorkers start_loupe_workers(const shell::AppHandle&, const std::filesystem::path&) { return {}; }

ThumbnailWorkers start_thumbnail_workers(const shell::AppHandle&, const std::filesystem::path&,
                                         const db::WriteSender&) {
  init_idle_hq_upgrade_from_env();
  return {};
}

}  // namespace lumvane::thumbnails

// The loupe and thumbnail worker pools that AppState starts. The decoders and
// workers are not built yet: the pools start no thread, and their handles are
// what the import pipeline and the preview commands will hold.
#pragma once

#include <filesystem>

#include "db/db_writer.h"
#include "shell/shell_host.h"

namespace lumvane::thumbnails {

// The loupe queue's shared handle.
struct LoupeWorkers {};

// The thumbnail pool's two shared handles (fast and high-quality queues).
struct ThumbnailWorkers {};

LoupeWorkers start_loupe_workers(const shell::AppHandle& app, const std::filesystem::path& preview_dir);

// Also reads LUMVANE_IDLE_HQ_UPGRADE into the idle-upgrade switch.
ThumbnailWorkers start_thumbnail_workers(const shell::AppHandle& app,
                                         const std::filesystem::path& preview_dir,
                                         const db::WriteSender& writer);

}  // namespace lumvane::thumbnails

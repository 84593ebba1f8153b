// Command bodies of albums, photo listing and import jobs: each takes the
// signed-in user first and hands the library only that user's id.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "shell/shell_host.h"

namespace lumvane::app {

struct AppState;
class CommandArgs;
class CommandReply;

CommandReply create_album_command(const CommandArgs& args);
CommandReply list_albums_command(const CommandArgs& args);
CommandReply get_album_command(const CommandArgs& args);
CommandReply delete_albums_command(const CommandArgs& args);
CommandReply list_photos_command(const CommandArgs& args);
CommandReply get_import_job_command(const CommandArgs& args);
CommandReply get_latest_import_job_command(const CommandArgs& args);

// Stops the running work of albums about to be deleted: their import (waiting
// until it writes nothing more), their active cull jobs, their pending and
// running key-faces jobs. Every outcome is ignored.
// REQUIRES: the albums are the signed-in user's.
void cancel_album_jobs(AppState& state, std::span<const std::int64_t> album_ids);

// Deletes those of the albums that are the user's with their previews, then
// refreshes the user's usage statistics. The caller has stopped their work.
Status delete_user_albums(AppState& state, const shell::AppHandle& app, std::int64_t user_id,
                          std::span<const std::int64_t> album_ids);

}  // namespace lumvane::app

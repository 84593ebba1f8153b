// Command bodies of albums, photo listing and import jobs: each runs for the
// signed-in user and hands the library only that user's id.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/command_dispatch.h"
#include "base/result.h"
#include "library/album_records.h"
#include "library/import/import_pipeline.h"
#include "library/photo_listing.h"
#include "shell/shell_host.h"

namespace lumvane::app {

// What an import started now from this state receives; its events go out
// through `app`, and its end refreshes the owner's usage statistics.
library::ImportServices import_services(AppState& state, const shell::AppHandle& app);

CommandReply create_album_command(const shell::AppHandle& app, AppState& state, const SignedInUser& user,
                                  const library::CreateAlbumRequest& request);
CommandReply list_albums_command(AppState& state, const SignedInUser& user);
CommandReply get_album_command(AppState& state, const SignedInUser& user, std::int64_t album_id);
CommandReply delete_albums_command(const shell::AppHandle& app, AppState& state, const SignedInUser& user,
                                   const std::vector<std::int64_t>& album_ids);
CommandReply list_photos_command(AppState& state, const SignedInUser& user, const library::ListPhotosRequest& request);
CommandReply get_import_job_command(AppState& state, const SignedInUser& user, std::int64_t job_id);
CommandReply get_latest_import_job_command(AppState& state, const SignedInUser& user, std::int64_t album_id);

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

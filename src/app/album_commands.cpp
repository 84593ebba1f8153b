/*
 * Connects the front end's album, photo and import-job commands to the library. Each body calls a
 * library function with the signed-in user's id and turns the result into a CommandReply.
 * import_services gathers the shared writer, preview queues and import registry into what an
 * import needs. Deletion takes ordered steps: the ids are narrowed to the user's albums, their
 * work is stopped with cancel_album_jobs, and then delete_user_albums removes them and refreshes
 * the usage statistics.
 */
#include "app/album_commands.h"

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "app/usage_stats.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/keyfaces/keyfaces_job_store.h"
#include "library/album_commands.h"
#include "library/album_creation.h"
#include "library/album_store.h"
#include "library/import_job_records.h"
#include "library/photo_listing.h"

namespace lumvane::app {

namespace {

// An error answers as its text; a value is serialised by the library's to_json overload for T.
template <class T>
CommandReply json_reply(const Result<T>& result) {
  if (!result) return result.error();
  return library::to_json(*result);
}

}  // namespace

library::ImportServices import_services(AppState& state, const shell::AppHandle& app) {
  library::ImportServices services;
  services.events = app_event_sink(app);
  services.writer = state.import_context.writer;
  services.loupe_fit_queue = state.import_context.loupe.fit_queue;
  services.fast_thumbnail_queue = state.import_context.thumbnails.fast_queue;
  // Captures the handle by copy, so the callback can still run after this function has returned.
  services.refresh_owner_stats = [app](std::int64_t album_id) { sync_album_owner_stats(app, album_id); };
  services.registry = &state.imports;
  return services;
}

void cancel_album_jobs(AppState& state, std::span<const std::int64_t> album_ids) {
  for (std::int64_t album_id : album_ids) state.imports.cancel_album_import(album_id);
  // Imports are cancelled per album first. If the active cull jobs cannot be looked up, the
  // function returns here and no cull or key-faces job is cancelled.
  auto active = cull::find_active_cull_jobs(state.db, album_ids);
  if (!active) return;
  for (std::int64_t job_id : *active) (void)state.cull_jobs.cancel(job_id);
  // Each cancel's outcome is dropped, so one failing album does not stop the rest.
  for (std::int64_t album_id : album_ids) (void)cull::cancel_superseded_keyfaces_jobs(state.db, album_id);
}

CommandReply create_album_command(const shell::AppHandle& app, AppState& state, const SignedInUser& user,
                                  const library::CreateAlbumRequest& request) {
  return json_reply(library::create_album(state.db, import_services(state, app), state.preview_dir, request, user.id));
}

CommandReply list_albums_command(AppState& state, const SignedInUser& user) {
  return json_reply(library::list_albums(state.db, state.preview_dir, user.id));
}

CommandReply get_album_command(AppState& state, const SignedInUser& user, std::int64_t album_id) {
  return json_reply(library::get_album(state.db, user.id, album_id));
}

CommandReply delete_albums_command(const shell::AppHandle& app, AppState& state, const SignedInUser& user,
                                   const std::vector<std::int64_t>& album_ids) {
  // An empty list answers null at once, without touching the database.
  if (album_ids.empty()) return nullptr;

  // Only the user's albums are stopped: another user's jobs keep running.
  auto owned = library::user_album_ids(state.db, user.id, album_ids);
  if (!owned) return owned.error().to_error();
  cancel_album_jobs(state, *owned);
  if (Status s = delete_user_albums(state, app, user.id, *owned); !s) return s.error();
  return nullptr;
}

Status delete_user_albums(AppState& state, const shell::AppHandle& app, std::int64_t user_id,
                          std::span<const std::int64_t> album_ids) {
  const library::AlbumPreviewWork previews{state.thumbnails, state.loupe, state.preview_dir};
  auto deleted = library::delete_albums_with_previews(state.db, previews, user_id, album_ids);
  if (!deleted) return deleted.error();
  start_stats_sync(app, user_id);
  return Status::ok();
}

CommandReply list_photos_command(AppState& state, const SignedInUser& user, const library::ListPhotosRequest& request) {
  auto photos = library::list_photos(state.db, state.preview_dir, user.id, request);
  if (!photos) return photos.error();
  // The library already wrote JSON text, so it is passed on as is rather than parsed again.
  return CommandReply::json_text(std::move(photos).value());
}

CommandReply get_import_job_command(AppState& state, const SignedInUser& user, std::int64_t job_id) {
  return json_reply(library::load_import_job(state.db, user.id, job_id).to_result());
}

CommandReply get_latest_import_job_command(AppState& state, const SignedInUser& user, std::int64_t album_id) {
  auto job = library::load_latest_import_job(state.db, user.id, album_id);
  if (!job) return job.error().to_error();
  // The lookup succeeded but the album has no import job, so the answer is null rather than an
  // error.
  if (!*job) return nullptr;
  return library::to_json(**job);
}

}  // namespace lumvane::app

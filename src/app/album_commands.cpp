#include "app/album_commands.h"

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "app/usage_stats.h"
#include "auth/session.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/keyfaces/keyfaces_job_store.h"
#include "library/album_commands.h"
#include "library/album_creation.h"
#include "library/album_store.h"
#include "library/import_job_records.h"
#include "library/photo_listing.h"

namespace lumvane::app {

namespace {

template <class T>
CommandReply json_reply(const Result<T>& result) {
  if (!result) return result.error();
  return library::to_json(*result);
}

}  // namespace

void cancel_album_jobs(AppState& state, std::span<const std::int64_t> album_ids) {
  for (std::int64_t album_id : album_ids) state.imports.cancel_album_import(album_id);
  auto active = cull::find_active_cull_jobs(state.db, album_ids);
  if (!active) return;
  for (std::int64_t job_id : *active) (void)state.cull_jobs.cancel(job_id);
  for (std::int64_t album_id : album_ids) (void)cull::cancel_superseded_keyfaces_jobs(state.db, album_id);
}

CommandReply create_album_command(const CommandArgs& args) {
  AppState& state = args.state();
  auto user = auth::require_auth(state.sign_in);
  if (!user) return user.error();
  return json_reply(library::create_album(state.db, import_services(state, args.app()), state.preview_dir,
                                          args.record<library::CreateAlbumRequest>("request"), user->id));
}

CommandReply list_albums_command(const CommandArgs& args) {
  AppState& state = args.state();
  auto user = auth::require_auth(state.sign_in);
  if (!user) return user.error();
  return json_reply(library::list_albums(state.db, state.preview_dir, user->id));
}

CommandReply get_album_command(const CommandArgs& args) {
  AppState& state = args.state();
  auto user = auth::require_auth(state.sign_in);
  if (!user) return user.error();
  return json_reply(library::get_album(state.db, user->id, args.i64("albumId")));
}

CommandReply delete_albums_command(const CommandArgs& args) {
  AppState& state = args.state();
  auto user = auth::require_auth(state.sign_in);
  if (!user) return user.error();
  const std::vector<std::int64_t>& album_ids = args.i64_list("albumIds");
  if (album_ids.empty()) return nullptr;

  // Only the user's albums are stopped: another user's jobs keep running.
  auto owned = library::user_album_ids(state.db, user->id, album_ids);
  if (!owned) return owned.error().to_error();
  cancel_album_jobs(state, *owned);

  const library::AlbumPreviewWork previews{state.thumbnails, state.loupe, state.preview_dir};
  auto deleted = library::delete_albums_with_previews(state.db, previews, user->id, *owned);
  if (!deleted) return deleted.error();
  start_stats_sync(args.app(), user->id);
  return nullptr;
}

CommandReply list_photos_command(const CommandArgs& args) {
  AppState& state = args.state();
  auto user = auth::require_auth(state.sign_in);
  if (!user) return user.error();
  auto photos = library::list_photos(state.db, state.preview_dir, user->id,
                                     args.record<library::ListPhotosRequest>("request"));
  if (!photos) return photos.error();
  return CommandReply::json_text(std::move(photos).value());
}

CommandReply get_import_job_command(const CommandArgs& args) {
  AppState& state = args.state();
  auto user = auth::require_auth(state.sign_in);
  if (!user) return user.error();
  return json_reply(library::load_import_job(state.db, user->id, args.i64("jobId")).to_result());
}

CommandReply get_latest_import_job_command(const CommandArgs& args) {
  AppState& state = args.state();
  auto user = auth::require_auth(state.sign_in);
  if (!user) return user.error();
  auto job = library::load_latest_import_job(state.db, user->id, args.i64("albumId"));
  if (!job) return job.error().to_error();
  if (!*job) return nullptr;
  return library::to_json(**job);
}

}  // namespace lumvane::app

/*
 * Builds the application state in a fixed sequence: data folder lock, previews and logs folders,
 * database, write thread, preview workers, cull and manual-edit setup, then sign-in configuration.
 * Any failure returns its error before the state exists. The lock is moved into the state
 * afterwards, so it is released only when the state goes. Model preparation starts last, because
 * its inputs are read from the finished state.
 */
#include "app/app_state.h"

#include <cstdio>
#include <cstdlib>

#include "base/debug_log.h"
#include "cull/jobs/job_store_cull_runs.h"
#include "db/album_process_log.h"
#include "db/open_db.h"
#include "library/import_job_records.h"
#include "manual_edit/mask_migration.h"

namespace lumvane::app {

namespace fs = std::filesystem;

namespace {

Status create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A folder that already exists is not an error; only a failed create returns its message.
  if (ec) return Error{ec.message()};
  return Status::ok();
}

// A cull job that was running when the program last ended can never finish:
// end it 'failed' so the album is not blocked for good.
void fail_cull_jobs_left_running(const db::SharedDb& db) {
  auto ended = cull::fail_interrupted_cull_jobs(db);
  if (!ended) {
    base::push_debug_log("[cull] could not end interrupted cull jobs: " + ended.error().text());
  } else if (!ended->empty()) {
    base::push_debug_log("[cull] ended " + std::to_string(ended->size()) + " interrupted cull job(s)");
  }
}

// Likewise an import: it is never resumed, so it ends 'failed' and its album
// opens with the photos it had indexed.
void fail_imports_left_running(const db::SharedDb& db) {
  auto ended = library::fail_interrupted_imports(db);
  if (!ended) {
    base::push_debug_log("[import] could not end interrupted imports: " + ended.error().text());
  } else if (!ended->empty()) {
    base::push_debug_log("[import] ended " + std::to_string(ended->size()) + " interrupted import(s)");
  }
}

}  // namespace

AppEventSink app_event_sink(const shell::AppHandle& app) {
  return [app](const std::string& event, const nlohmann::ordered_json& payload) { app.emit(event, payload); };
}

Result<std::unique_ptr<AppState>> create_app_state(const fs::path& app_data_dir,
                                                   const shell::AppHandle& app) {
  auto lock = DataFolderLock::acquire(app_data_dir);
  if (!lock) return lock.error();
  fs::path preview_dir = app_data_dir / "previews";
  if (auto s = create_folder(preview_dir); !s) return s.error();
  fs::path logs_dir = app_data_dir / "logs";
  if (auto s = create_folder(logs_dir); !s) return s.error();
  db::init_album_process_log(logs_dir);

  auto db = db::open_db(app_data_dir);
  if (!db) return db.error().to_error();
  // Jobs still marked running are ended before the writer, the workers or the state exist. A
  // failure here is only logged, and start-up goes on.
  fail_imports_left_running(*db);
  fail_cull_jobs_left_running(*db);

  auto writer = db::start_db_writer(app_data_dir / "lumvane.db");
  if (!writer) return writer.error().to_error();
  db::WriteSender sender = writer->sender();

  const thumbnails::PreviewEventSink events = app_event_sink(app);
  auto loupe = thumbnails::start_loupe_workers(events, preview_dir);
  if (!loupe) return loupe.error();
  auto thumbs = thumbnails::start_thumbnail_workers(events, preview_dir, sender);
  if (!thumbs) return thumbs.error();
  // Aggregate initialisation copies the sender, the previews path, the database and both worker
  // sets. The state later receives its own copies beside this context.
  ImportContext import_context{sender, preview_dir, *db, *loupe, *thumbs};
  CullJobRegistry::Init cull_jobs{app_data_dir, *db};
  auto manual_edit = manual_edit::init_manual_edit_state(preview_dir / "manual_edit");
  manual_edit::start_mask_migration(app_data_dir, *db);

  auto auth_config = auth::load_auth_config(app_data_dir);
  if (!auth_config) return auth_config.error();

  // The database and the writer are moved in only after every earlier copy was taken from them.
  auto state = std::make_unique<AppState>(std::move(preview_dir), std::move(*db), std::move(*writer), *loupe,
                                          *thumbs, std::move(import_context), std::move(cull_jobs),
                                          std::move(manual_edit), std::move(*auth_config));
  state->data_folder_lock = std::move(*lock);
  models::start_models_bootstrap(state->model_bootstrap, model_bootstrap_inputs(*state, app));
  return state;
}

models::BootstrapInputs model_bootstrap_inputs(const AppState& state, const shell::AppHandle& app) {
  return {app_event_sink(app), app_data_dir(state), state.db, {}, {}};
}

fs::path app_data_dir(const AppState& state) {
  // create_app_state builds preview_dir as app_data_dir / "previews", so it has a parent. A path
  // without one aborts with a message instead of returning an empty folder.
  if (!state.preview_dir.has_parent_path()) {
    std::fputs("preview_dir is <app_data_dir>/previews\n", stderr);
    std::abort();
  }
  return state.preview_dir.parent_path();
}

}  // namespace lumvane::app

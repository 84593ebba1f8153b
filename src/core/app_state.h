// The one application state, built once at start-up and lent to every command.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth/auth_config.h"
#include "auth/pending_oauth.h"
#include "auth/session.h"
#include "core/cull_job_registry.h"
#include "core/poison_lock.h"
#include "core/result.h"
#include "core/usage_stats.h"
#include "db/db_writer.h"
#include "db/shared_db.h"
#include "manual_edit/edit_state.h"
#include "shell/shell_host.h"
#include "thumbnails/preview_workers.h"

namespace lumvane::core {

// What every import needs, handed to create_album by reference.
struct ImportContext {
  db::WriteSender writer;
  std::filesystem::path preview_dir;
  db::SharedDb db;
  thumbnails::LoupeWorkers loupe;
  thumbnails::ThumbnailWorkers thumbnails;
};

// Lock order: auth_session before gallery_id_token; neither is held during a
// catalogue call, and oauth_cancel is never held with either.
struct AppState {
  AppState(std::filesystem::path preview_dir, db::SharedDb db, db::DbWriter db_writer,
           thumbnails::LoupeWorkers loupe, thumbnails::ThumbnailWorkers thumbnails,
           ImportContext import_context, CullJobRegistry::Init cull_jobs,
           manual_edit::ManualEditState manual_edit, auth::AuthConfig auth_config)
      : preview_dir(std::move(preview_dir)),
        db(std::move(db)),
        db_writer(std::move(db_writer)),
        loupe(loupe),
        thumbnails(thumbnails),
        import_context(std::move(import_context)),
        cull_jobs(std::move(cull_jobs)),
        manual_edit(std::move(manual_edit)),
        auth_config(std::move(auth_config)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Constant after construction.
  std::filesystem::path preview_dir;
  db::SharedDb db;
  db::DbWriter db_writer;
  thumbnails::LoupeWorkers loupe;
  thumbnails::ThumbnailWorkers thumbnails;
  ImportContext import_context;
  CullJobRegistry cull_jobs;  // self-synchronised
  manual_edit::ManualEditState manual_edit;
  auth::AuthConfig auth_config;

  // The signed-in session; poisoned: auth::kAuthSessionLockPoisoned.
  PoisonProtected<std::optional<auth::AuthSession>> auth_session;
  // The gallery service's ID token; poisoned: auth::kGalleryTokenLockPoisoned.
  PoisonProtected<std::optional<std::string>> gallery_id_token;
  // The browser sign-in waiting for its redirect; poisoned:
  // auth::kOAuthCancelLockPoisoned.
  PoisonProtected<std::optional<auth::PendingOAuth>> oauth_cancel;

  // Declared last so that its threads, which read the fields above, are
  // joined first.
  StatsSyncThreads stats_sync;
};

// Builds the state in its fixed order, starting its background threads; the
// first failure's text is returned.
// REQUIRES: app_data_dir exists.
Result<std::unique_ptr<AppState>> create_app_state(const std::filesystem::path& app_data_dir,
                                                   const shell::AppHandle& app);

// The application data folder, the parent of preview_dir.
std::filesystem::path app_data_dir(const AppState& state);

}  // namespace lumvane::core

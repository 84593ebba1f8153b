// The one application state, built once at start-up and lent to every command.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth/auth_config.h"
#include "auth/pending_oauth.h"
#include "auth/session.h"
#include "core/poison_lock.h"
#include "core/result.h"
#include "db/shared_db.h"
#include "shell/shell_host.h"

namespace lumvane::core {

// Lock order: auth_session before gallery_id_token; neither is held during a
// catalogue call, and oauth_cancel is never held with either.
struct AppState {
  AppState(std::filesystem::path preview_dir, db::SharedDb db, auth::AuthConfig auth_config)
      : preview_dir(std::move(preview_dir)), db(std::move(db)), auth_config(std::move(auth_config)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Constant after construction.
  std::filesystem::path preview_dir;
  db::SharedDb db;
  auth::AuthConfig auth_config;

  // The signed-in session; poisoned: auth::kAuthSessionLockPoisoned.
  PoisonProtected<std::optional<auth::AuthSession>> auth_session;
  // The gallery service's ID token; poisoned: auth::kGalleryTokenLockPoisoned.
  PoisonProtected<std::optional<std::string>> gallery_id_token;
  // The browser sign-in waiting for its redirect; poisoned:
  // auth::kOAuthCancelLockPoisoned.
  PoisonProtected<std::optional<auth::PendingOAuth>> oauth_cancel;
};

// Builds the state in its fixed order; the first failure's text is returned.
// REQUIRES: app_data_dir exists.
Result<std::unique_ptr<AppState>> create_app_state(const std::filesystem::path& app_data_dir,
                                                   const shell::AppHandle& app);

// The application data folder, the parent of preview_dir.
std::filesystem::path app_data_dir(const AppState& state);

}  // namespace lumvane::core

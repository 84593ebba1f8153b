// Command bodies that adapt the application state and the checked arguments
// to the narrow inputs of each subsystem's functions.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_dispatch.h"
#include "auth/firebase_login.h"
#include "auth/local_accounts.h"
#include "auth/session_commands.h"

namespace lumvane::app {

// Sign-in.
CommandReply auth_register_command(AppState& state, const auth::RegisterRequest& request);
CommandReply auth_login_command(AppState& state, const auth::LoginRequest& request);
CommandReply auth_logout_command(AppState& state);
CommandReply auth_refresh_command(AppState& state, const auth::RefreshRequest& request);
CommandReply auth_restore_session_command(AppState& state, const std::string& access_token);
CommandReply auth_me_command(AppState& state, const SignedInUser& user);
CommandReply set_gallery_id_token_command(AppState& state, const std::string& token);
CommandReply auth_firebase_login_command(AppState& state, const auth::FirebaseLoginRequest& request);
CommandReply auth_google_pkce_start_command(const shell::AppHandle& app, AppState& state);
CommandReply auth_apple_oauth_start_command(const shell::AppHandle& app, AppState& state);
CommandReply auth_cancel_oauth_command(AppState& state);

// The online gallery's settings for the page.
CommandReply get_gallery_settings_command();

// Photo library.
CommandReply backfill_album_photo_metadata_command(AppState& state, const SignedInUser& user, std::int64_t album_id);

// Previews.
CommandReply set_idle_hq_upgrade_command(bool enabled);
CommandReply get_idle_hq_upgrade_command();

// Models.
CommandReply models_bootstrap_status_command();
CommandReply models_bootstrap_retry_command(AppState& state, const shell::AppHandle& app);

}  // namespace lumvane::app

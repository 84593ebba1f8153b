/*
 * Adapts checked command arguments and the application state to each subsystem's function, then
 * turns the result into a CommandReply. Through json_reply, a Result becomes either its error or
 * its auth JSON form. The browser sign-in and cancel commands instead send the auth error as an
 * error object, so the page receives its fields rather than a text message. Commands that take no
 * state read or write their subsystem directly.
 */
#include "app/subsystem_commands.h"

#include "app/app_state.h"
#include "auth/browser_sign_in.h"
#include "auth/firebase_login.h"
#include "auth/local_accounts.h"
#include "auth/session_commands.h"
#include "cull/models/bootstrap_state.h"
#include "library/metadata_backfill.h"
#include "shell/gallery_settings.h"
#include "thumbnails/idle_hq_upgrade.h"

namespace lumvane::app {

namespace {

// Serves any T that auth::to_json accepts; a failed Result answers its error unchanged.
template <class T>
CommandReply json_reply(const Result<T>& result) {
  if (!result) return result.error();
  return auth::to_json(*result);
}

CommandReply auth_error_reply(const auth::AuthResult<auth::OAuthIdToken>& result) {
  // The auth error goes out as its JSON object through error_object, not as an error text.
  if (!result) return CommandReply::error_object(result.error().to_json());
  return auth::to_json(result.value());
}

}  // namespace

CommandReply auth_register_command(AppState& state, const auth::RegisterRequest& request) {
  return json_reply(auth::auth_register(state.sign_in, request));
}

CommandReply auth_login_command(AppState& state, const auth::LoginRequest& request) {
  return json_reply(auth::auth_login(state.sign_in, request));
}

CommandReply auth_logout_command(AppState& state) { return auth::auth_logout(state.sign_in); }

CommandReply auth_refresh_command(AppState& state, const auth::RefreshRequest& request) {
  return json_reply(auth::auth_refresh(state.sign_in, request.refresh_token));
}

CommandReply auth_restore_session_command(AppState& state, const std::string& access_token) {
  return json_reply(auth::auth_restore_session(state.sign_in, access_token));
}

// The caller has already resolved the signed-in user, so the state is not read; the reply holds
// only the AuthUser part of the user.
CommandReply auth_me_command(AppState&, const SignedInUser& user) {
  return auth::to_json(static_cast<const auth::AuthUser&>(user));
}

CommandReply set_gallery_id_token_command(AppState& state, const std::string& token) {
  return auth::set_gallery_id_token(state.sign_in, token);
}

CommandReply auth_firebase_login_command(AppState& state, const auth::FirebaseLoginRequest& request) {
  return json_reply(auth::auth_firebase_login(state.sign_in, request.id_token));
}

CommandReply auth_google_pkce_start_command(const shell::AppHandle& app, AppState& state) {
  return auth_error_reply(auth::run_browser_sign_in(state.sign_in, app, auth::OAuthProvider::Google));
}

CommandReply auth_apple_oauth_start_command(const shell::AppHandle& app, AppState& state) {
  return auth_error_reply(auth::run_browser_sign_in(state.sign_in, app, auth::OAuthProvider::Apple));
}

CommandReply auth_cancel_oauth_command(AppState& state) {
  // A value from auth_cancel_oauth means the cancel failed; no value answers null.
  if (auto failed = auth::auth_cancel_oauth(state.sign_in)) return CommandReply::error_object(failed->to_json());
  return nullptr;
}

CommandReply get_gallery_settings_command() { return shell::gallery_settings_json(shell::load_gallery_settings()); }

CommandReply backfill_album_photo_metadata_command(AppState& state, const SignedInUser& user, std::int64_t album_id) {
  // The user's id and the album id go to the library unchanged; a failure answers its error, and a
  // success answers the backfill result's JSON.
  const auto result = library::backfill_album_photo_metadata(state.db, user.id, album_id);
  if (!result) return result.error();
  return library::to_json(*result);
}

CommandReply set_idle_hq_upgrade_command(bool enabled) {
  thumbnails::set_idle_hq_upgrade(enabled);
  return nullptr;
}

CommandReply get_idle_hq_upgrade_command() { return nlohmann::json(thumbnails::idle_hq_upgrade()); }

CommandReply models_bootstrap_status_command() { return models::models_bootstrap_status(); }

CommandReply models_bootstrap_retry_command(AppState& state, const shell::AppHandle& app) {
  // The retry receives inputs freshly built from the state and the handle; a failing Status
  // answers its error, and success answers null.
  if (Status s = models::models_bootstrap_retry(state.model_bootstrap, model_bootstrap_inputs(state, app)); !s)
    return s.error();
  return nullptr;
}

}  // namespace lumvane::app

#include "app/subsystem_commands.h"

#include "app/app_state.h"
#include "app/command_dispatch.h"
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

template <class T>
CommandReply json_reply(const Result<T>& result) {
  if (!result) return result.error();
  return auth::to_json(*result);
}

CommandReply auth_error_reply(const auth::AuthResult<auth::OAuthIdToken>& result) {
  if (!result) return CommandReply::error_object(result.error().to_json());
  return auth::to_json(result.value());
}

auth::SignInState& sign_in(const CommandArgs& args) { return args.state().sign_in; }

}  // namespace

CommandReply auth_register_command(const CommandArgs& args) {
  return json_reply(auth::auth_register(sign_in(args), args.record<auth::RegisterRequest>("request")));
}

CommandReply auth_login_command(const CommandArgs& args) {
  return json_reply(auth::auth_login(sign_in(args), args.record<auth::LoginRequest>("request")));
}

CommandReply auth_logout_command(const CommandArgs& args) { return auth::auth_logout(sign_in(args)); }

CommandReply auth_refresh_command(const CommandArgs& args) {
  return json_reply(
      auth::auth_refresh(sign_in(args), args.record<auth::RefreshRequest>("request").refresh_token));
}

CommandReply auth_restore_session_command(const CommandArgs& args) {
  return json_reply(auth::auth_restore_session(sign_in(args), args.text("accessToken")));
}

CommandReply auth_me_command(const CommandArgs& args) { return json_reply(auth::require_auth(sign_in(args))); }

CommandReply set_gallery_id_token_command(const CommandArgs& args) {
  return auth::set_gallery_id_token(sign_in(args), args.text("token"));
}

CommandReply auth_firebase_login_command(const CommandArgs& args) {
  return json_reply(
      auth::auth_firebase_login(sign_in(args), args.record<auth::FirebaseLoginRequest>("request").id_token));
}

CommandReply auth_google_pkce_start_command(const CommandArgs& args) {
  return auth_error_reply(auth::run_browser_sign_in(sign_in(args), args.app(), auth::OAuthProvider::Google));
}

CommandReply auth_apple_oauth_start_command(const CommandArgs& args) {
  return auth_error_reply(auth::run_browser_sign_in(sign_in(args), args.app(), auth::OAuthProvider::Apple));
}

CommandReply auth_cancel_oauth_command(const CommandArgs& args) {
  if (auto failed = auth::auth_cancel_oauth(sign_in(args))) return CommandReply::error_object(failed->to_json());
  return nullptr;
}

CommandReply get_gallery_settings_command(const CommandArgs&) {
  return shell::gallery_settings_json(shell::load_gallery_settings());
}

CommandReply backfill_album_photo_metadata_command(const CommandArgs& args) {
  const auto user = auth::require_auth(sign_in(args));
  if (!user) return user.error();
  const auto result = library::backfill_album_photo_metadata(args.state().db, user->id, args.i64("albumId"));
  if (!result) return result.error();
  return library::to_json(*result);
}

CommandReply set_idle_hq_upgrade_command(const CommandArgs& args) {
  thumbnails::set_idle_hq_upgrade(args.boolean("enabled"));
  return nullptr;
}

CommandReply get_idle_hq_upgrade_command(const CommandArgs&) {
  return nlohmann::json(thumbnails::idle_hq_upgrade());
}

CommandReply models_bootstrap_status_command(const CommandArgs&) { return models::models_bootstrap_status(); }

CommandReply models_bootstrap_retry_command(const CommandArgs& args) {
  AppState& state = args.state();
  if (Status s = models::models_bootstrap_retry(state.model_bootstrap, model_bootstrap_inputs(state, args.app())); !s)
    return s.error();
  return nullptr;
}

}  // namespace lumvane::app

// The native commands the front-end can call: one row each, with argument
// keys and kinds in reading order, run mode and body. Each subsystem adds its
// own rows here as it is built.
#include "auth/browser_sign_in.h"
#include "auth/firebase_login.h"
#include "auth/local_accounts.h"
#include "auth/session_commands.h"
#include "core/command_dispatch.h"
#include "core/debug_log.h"
#include "cull/models/bootstrap_state.h"
#include "thumbnails/idle_hq_upgrade.h"

namespace lumvane::core {

// The table is built on the first call into a function-local static, so its initialisation is
// thread-safe and every caller gets the same vector. Each row gives the command name, its
// arguments as key and kind pairs, the run mode, and the function that runs it. A Record argument
// also names the function that reads it, such as auth::read_login_request. The browser sign-in
// starts and auth_cancel_oauth are the rows marked RunMode::Task; every other row runs as
// RunMode::EventLoop.
const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> rows = {
      // Application core
      {"get_debug_logs", {}, RunMode::EventLoop, &get_debug_logs_command},
      {"clear_debug_logs", {}, RunMode::EventLoop, &clear_debug_logs_command},
      {"set_debug_log_emit", {{"enabled", Kind::Bool}}, RunMode::EventLoop,
       &set_debug_log_emit_command},

      // Sign-in
      {"auth_register", {{"state", Kind::State}, {"request", Kind::Record, &auth::read_register_request}},
       RunMode::EventLoop, &auth::auth_register_command},
      {"auth_login", {{"state", Kind::State}, {"request", Kind::Record, &auth::read_login_request}},
       RunMode::EventLoop, &auth::auth_login_command},
      {"auth_logout", {{"state", Kind::State}}, RunMode::EventLoop, &auth::auth_logout_command},
      {"auth_refresh", {{"state", Kind::State}, {"request", Kind::Record, &auth::read_refresh_request}},
       RunMode::EventLoop, &auth::auth_refresh_command},
      {"auth_restore_session", {{"state", Kind::State}, {"accessToken", Kind::Text}},
       RunMode::EventLoop, &auth::auth_restore_session_command},
      {"auth_me", {{"state", Kind::State}}, RunMode::EventLoop, &auth::auth_me_command},
      {"set_gallery_id_token", {{"state", Kind::State}, {"token", Kind::Text}}, RunMode::EventLoop,
       &auth::set_gallery_id_token_command},
      {"auth_firebase_login",
       {{"state", Kind::State}, {"request", Kind::Record, &auth::read_firebase_login_request}},
       RunMode::EventLoop, &auth::auth_firebase_login_command},
      {"auth_google_pkce_start", {{"app", Kind::App}, {"state", Kind::State}}, RunMode::Task,
       &auth::auth_google_pkce_start_command},
      {"auth_apple_oauth_start", {{"app", Kind::App}, {"state", Kind::State}}, RunMode::Task,
       &auth::auth_apple_oauth_start_command},
      {"auth_cancel_oauth", {{"state", Kind::State}}, RunMode::Task, &auth::auth_cancel_oauth_command},

      // Image decoding and previews
      {"set_idle_hq_upgrade_cmd", {{"enabled", Kind::Bool}}, RunMode::EventLoop,
       &thumbnails::set_idle_hq_upgrade_command},
      {"get_idle_hq_upgrade_cmd", {}, RunMode::EventLoop, &thumbnails::get_idle_hq_upgrade_command},

      // Model store and inference runtime
      {"models_bootstrap_status", {}, RunMode::EventLoop, &models::models_bootstrap_status_command},
  };
  // The static lives for the whole process, so the returned reference never dangles.
  return rows;
}

}  // namespace lumvane::core

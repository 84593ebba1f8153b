// The native commands the front-end can call: one row each, with argument
// keys and kinds in reading order, run mode and body. Each subsystem adds its
// own rows here as it is built.
#include "auth/browser_sign_in.h"
#include "auth/firebase_login.h"
#include "auth/local_accounts.h"
#include "auth/session_commands.h"
#include "app/command_dispatch.h"
#include "app/debug_log_commands.h"
#include "app/preview_commands.h"
#include "app/subsystem_commands.h"

namespace lumvane::app {

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> rows = {
      // Application core
      {"get_debug_logs", {}, RunMode::EventLoop, &get_debug_logs_command},
      {"clear_debug_logs", {}, RunMode::EventLoop, &clear_debug_logs_command},
      {"set_debug_log_emit", {{"enabled", Kind::Bool}}, RunMode::EventLoop,
       &set_debug_log_emit_command},

      // Sign-in
      {"auth_register", {{"state", Kind::State}, {"request", Kind::Record, &auth::read_register_request}},
       RunMode::TaskBlocking, &auth_register_command},
      {"auth_login", {{"state", Kind::State}, {"request", Kind::Record, &auth::read_login_request}},
       RunMode::TaskBlocking, &auth_login_command},
      {"auth_logout", {{"state", Kind::State}}, RunMode::EventLoop, &auth_logout_command},
      {"auth_refresh", {{"state", Kind::State}, {"request", Kind::Record, &auth::read_refresh_request}},
       RunMode::EventLoop, &auth_refresh_command},
      {"auth_restore_session", {{"state", Kind::State}, {"accessToken", Kind::Text}},
       RunMode::EventLoop, &auth_restore_session_command},
      {"auth_me", {{"state", Kind::State}}, RunMode::EventLoop, &auth_me_command},
      {"set_gallery_id_token", {{"state", Kind::State}, {"token", Kind::Text}}, RunMode::EventLoop,
       &set_gallery_id_token_command},
      {"auth_firebase_login",
       {{"state", Kind::State}, {"request", Kind::Record, &auth::read_firebase_login_request}},
       RunMode::TaskBlocking, &auth_firebase_login_command},
      {"auth_google_pkce_start", {{"app", Kind::App}, {"state", Kind::State}}, RunMode::TaskBlocking,
       &auth_google_pkce_start_command},
      {"auth_apple_oauth_start", {{"app", Kind::App}, {"state", Kind::State}}, RunMode::TaskBlocking,
       &auth_apple_oauth_start_command},
      {"auth_cancel_oauth", {{"state", Kind::State}}, RunMode::Task, &auth_cancel_oauth_command},

      // Photo library and import
      {"backfill_album_photo_metadata", {{"state", Kind::State}, {"albumId", Kind::I64}}, RunMode::EventLoop,
       &backfill_album_photo_metadata_command},

      // Image decoding and previews
      {"set_idle_hq_upgrade_cmd", {{"enabled", Kind::Bool}}, RunMode::EventLoop,
       &set_idle_hq_upgrade_command},
      {"get_idle_hq_upgrade_cmd", {}, RunMode::EventLoop, &get_idle_hq_upgrade_command},
      {"update_thumbnail_queue",
       {{"state", Kind::State}, {"request", Kind::Record, &thumbnails::read_update_thumbnail_queue_request}},
       RunMode::EventLoop, &update_thumbnail_queue_command},
      {"request_loupe_preview_cmd",
       {{"state", Kind::State}, {"request", Kind::Record, &thumbnails::read_request_loupe_preview_request}},
       RunMode::EventLoop, &request_loupe_preview_command},

      // Model store and inference runtime
      {"models_bootstrap_status", {}, RunMode::EventLoop, &models_bootstrap_status_command},
  };
  return rows;
}

}  // namespace lumvane::app

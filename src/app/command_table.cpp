// The native commands the front-end can call, the shell plug-ins' included:
// one row each, with argument keys and kinds in reading order, run mode and
// body. Each subsystem adds its own rows here as it is built.
#include "auth/browser_sign_in.h"
#include "auth/firebase_login.h"
#include "auth/local_accounts.h"
#include "auth/session_commands.h"
#include "app/agent_commands.h"
#include "app/album_commands.h"
#include "app/command_dispatch.h"
#include "app/cull_job_commands.h"
#include "app/cull_result_commands.h"
#include "app/debug_log_commands.h"
#include "app/edit_session_commands.h"
#include "app/export_commands.h"
#include "app/plugin_commands.h"
#include "app/preview_commands.h"
#include "app/subsystem_commands.h"
#include "app/zoom_window_command.h"
#include "cull/cull_result_commands.h"
#include "export/export_command.h"
#include "library/album_records.h"
#include "manual_edit/edit_commands.h"
#include "library/photo_listing.h"
#include "thumbnails/zoom_window_request.h"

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
      {"get_gallery_settings", {}, RunMode::EventLoop, &get_gallery_settings_command},

      // Photo library and import
      {"create_album",
       {{"app", Kind::App}, {"state", Kind::State}, {"request", Kind::Record, &library::read_create_album_request}},
       RunMode::EventLoop, &create_album_command},
      {"delete_albums", {{"app", Kind::App}, {"state", Kind::State}, {"albumIds", Kind::I64List}},
       RunMode::TaskBlocking, &delete_albums_command},
      {"list_albums", {{"state", Kind::State}}, RunMode::EventLoop, &list_albums_command},
      {"get_album", {{"state", Kind::State}, {"albumId", Kind::I64}}, RunMode::EventLoop, &get_album_command},
      {"list_photos", {{"state", Kind::State}, {"request", Kind::Record, &library::read_list_photos_request}},
       RunMode::EventLoop, &list_photos_command},
      {"get_import_job", {{"state", Kind::State}, {"jobId", Kind::I64}}, RunMode::EventLoop,
       &get_import_job_command},
      {"get_latest_import_job", {{"state", Kind::State}, {"albumId", Kind::I64}}, RunMode::EventLoop,
       &get_latest_import_job_command},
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
      {"request_zoom_window_cmd",
       {{"state", Kind::State}, {"request", Kind::Record, &thumbnails::read_request_zoom_window_request}},
       RunMode::TaskBlocking, &request_zoom_window_command},

      // Model store and inference runtime
      {"models_bootstrap_status", {}, RunMode::EventLoop, &models_bootstrap_status_command},
      {"models_bootstrap_retry", {{"state", Kind::State}}, RunMode::EventLoop, &models_bootstrap_retry_command},

      // Cull jobs
      {"start_cull_job",
       {{"app", Kind::App}, {"state", Kind::State}, {"request", Kind::Record, &cull::read_start_cull_request_any}},
       RunMode::TaskBlocking, &start_cull_job_command},
      {"cancel_cull_job", {{"state", Kind::State}, {"jobId", Kind::I64}}, RunMode::EventLoop,
       &cancel_cull_job_command},
      {"get_cull_job", {{"state", Kind::State}, {"jobId", Kind::I64}}, RunMode::EventLoop, &get_cull_job_command},
      {"get_latest_cull_job", {{"state", Kind::State}, {"albumId", Kind::I64}}, RunMode::EventLoop,
       &get_latest_cull_job_command},
      {"get_cull_run", {{"state", Kind::State}, {"cullRunId", Kind::I64}}, RunMode::EventLoop,
       &get_cull_run_command},

      // Cull results and the user's corrections
      {"list_cull_results", {{"state", Kind::State}, {"cullRunId", Kind::I64}}, RunMode::EventLoop,
       &list_cull_results_command},
      {"list_cull_scene_groups", {{"state", Kind::State}, {"cullRunId", Kind::I64}}, RunMode::EventLoop,
       &list_cull_scene_groups_command},
      {"list_cull_duplicate_pairs", {{"state", Kind::State}, {"cullRunId", Kind::I64}}, RunMode::EventLoop,
       &list_cull_duplicate_pairs_command},
      {"list_cull_duplicate_photos", {{"state", Kind::State}, {"cullRunId", Kind::I64}}, RunMode::EventLoop,
       &list_cull_duplicate_photos_command},
      {"get_cull_run_debug_summary", {{"state", Kind::State}, {"cullRunId", Kind::I64}}, RunMode::EventLoop,
       &get_cull_run_debug_summary_command},
      {"update_photo_cull_rating",
       {{"state", Kind::State}, {"request", Kind::Record, &cull::read_update_photo_cull_rating_request}},
       RunMode::EventLoop, &update_photo_cull_rating_command},
      {"update_photo_cull_flag",
       {{"state", Kind::State}, {"request", Kind::Record, &cull::read_update_photo_cull_flag_request}},
       RunMode::EventLoop, &update_photo_cull_flag_command},
      {"update_photo_cull_color",
       {{"state", Kind::State}, {"request", Kind::Record, &cull::read_update_photo_cull_color_request}},
       RunMode::EventLoop, &update_photo_cull_color_command},
      {"apply_photo_xmp_patch",
       {{"state", Kind::State}, {"request", Kind::Record, &cull::read_apply_photo_xmp_patch_request}},
       RunMode::EventLoop, &apply_photo_xmp_patch_command},

      // Edit sessions: they decode, render and write files, so off the event loop
      {"open_edit_session",
       {{"state", Kind::State}, {"request", Kind::Record, &manual_edit::read_open_edit_session_request}},
       RunMode::TaskBlocking, &open_edit_session_command},
      {"get_edit_preview", {{"state", Kind::State}, {"sessionId", Kind::Text}}, RunMode::TaskBlocking,
       &get_edit_preview_command},
      {"flush_edit_sidecar",
       {{"state", Kind::State}, {"request", Kind::Record, &manual_edit::read_flush_edit_sidecar_request}},
       RunMode::TaskBlocking, &flush_edit_sidecar_command},
      {"close_edit_session", {{"state", Kind::State}, {"sessionId", Kind::Text}}, RunMode::TaskBlocking,
       &close_edit_session_command},
      {"set_edit_adjustments",
       {{"state", Kind::State}, {"request", Kind::Record, &manual_edit::read_set_adjustments_request}},
       RunMode::TaskBlocking, &set_edit_adjustments_command},
      {"settle_edit_preview",
       {{"state", Kind::State}, {"request", Kind::Record, &manual_edit::read_settle_edit_preview_request}},
       RunMode::TaskBlocking, &settle_edit_preview_command},
      {"request_edit_zoom_window",
       {{"state", Kind::State}, {"request", Kind::Record, &manual_edit::read_edit_zoom_window_request}},
       RunMode::TaskBlocking, &request_edit_zoom_window_command},
      {"save_edit_session",
       {{"state", Kind::State}, {"request", Kind::Record, &manual_edit::read_save_edit_session_request}},
       RunMode::TaskBlocking, &save_edit_session_command},
      {"export_edit_session",
       {{"state", Kind::State}, {"request", Kind::Record, &read_export_edit_session_request}},
       RunMode::TaskBlocking, &export_edit_session_command},
      {"discard_lumvane_masks", {{"state", Kind::State}, {"sourcePath", Kind::Text}}, RunMode::TaskBlocking,
       &discard_lumvane_masks_command},

      // Agent tool server
      {"agent_set_enabled", {{"app", Kind::App}, {"state", Kind::State}, {"enabled", Kind::Bool}},
       RunMode::EventLoop, &agent_set_enabled_command},
      {"agent_status", {{"state", Kind::State}}, RunMode::EventLoop, &agent_status_command},

      // Export (the empty-list check comes before the sign-in, so the body checks it)
      {"export_photos",
       {{"app", Kind::App}, {"state", Kind::State}, {"request", Kind::Record, &exporting::read_export_photos_request}},
       RunMode::TaskBlocking, &export_photos_command},

      // Shell plug-ins: application information and the opener
      {"plugin:app|version", {}, RunMode::EventLoop, &app_version_command},
      {"plugin:app|name", {}, RunMode::EventLoop, &app_name_command},
      {"plugin:app|identifier", {}, RunMode::EventLoop, &app_identifier_command},
      {"plugin:opener|open_url", {{"url", Kind::Text}}, RunMode::EventLoop, &opener_open_url_command},

      // Shell plug-ins: the key-value store and its resources
      {"plugin:store|load", {{"path", Kind::Text}, {"options", Kind::Json}}, RunMode::EventLoop,
       &store_load_command},
      {"plugin:store|get_store", {{"path", Kind::Text}}, RunMode::EventLoop, &store_get_store_command},
      {"plugin:store|get", {{"rid", Kind::I64}, {"key", Kind::Text}}, RunMode::EventLoop, &store_get_command},
      {"plugin:store|set", {{"rid", Kind::I64}, {"key", Kind::Text}, {"value", Kind::Json}},
       RunMode::EventLoop, &store_set_command},
      {"plugin:store|has", {{"rid", Kind::I64}, {"key", Kind::Text}}, RunMode::EventLoop, &store_has_command},
      {"plugin:store|delete", {{"rid", Kind::I64}, {"key", Kind::Text}}, RunMode::EventLoop,
       &store_delete_command},
      {"plugin:store|clear", {{"rid", Kind::I64}}, RunMode::EventLoop, &store_clear_command},
      {"plugin:store|reset", {{"rid", Kind::I64}}, RunMode::EventLoop, &store_reset_command},
      {"plugin:store|keys", {{"rid", Kind::I64}}, RunMode::EventLoop, &store_keys_command},
      {"plugin:store|values", {{"rid", Kind::I64}}, RunMode::EventLoop, &store_values_command},
      {"plugin:store|entries", {{"rid", Kind::I64}}, RunMode::EventLoop, &store_entries_command},
      {"plugin:store|length", {{"rid", Kind::I64}}, RunMode::EventLoop, &store_length_command},
      {"plugin:store|reload", {{"rid", Kind::I64}}, RunMode::EventLoop, &store_reload_command},
      {"plugin:store|save", {{"rid", Kind::I64}}, RunMode::EventLoop, &store_save_command},
      {"plugin:resources|close", {{"rid", Kind::I64}}, RunMode::EventLoop, &resources_close_command},

      // Shell plug-ins: the crash-report bridge (an envelope may come as raw bytes)
      {"plugin:sentry|envelope", {{"envelope", Kind::Json}}, RunMode::EventLoop, &crash_envelope_command},
      {"plugin:sentry|breadcrumb", {{"breadcrumb", Kind::Json}}, RunMode::EventLoop,
       &crash_breadcrumb_command},

      // Shell plug-ins: session tokens, off the main loop (the keyring may
      // wait for the user) and in call order (a read never sees a later write)
      {"plugin:session-tokens|read", {}, RunMode::InOrder, &session_tokens_read_command},
      {"plugin:session-tokens|write", {{"record", Kind::Json}}, RunMode::InOrder,
       &session_tokens_write_command},
      {"plugin:session-tokens|clear", {}, RunMode::InOrder, &session_tokens_clear_command},

      // Shell plug-ins: the folder dialog, which waits for the user on a
      // blocking thread while the dialog itself runs on the event loop
      {"plugin:dialog|open", {{"directory", Kind::Json}, {"multiple", Kind::Json}, {"title", Kind::Json}},
       RunMode::TaskBlocking, &dialog_open_command},

      // Shell plug-ins: the window "main"
      {"plugin:window|minimize", {}, RunMode::EventLoop, &window_minimize_command},
      {"plugin:window|maximize", {}, RunMode::EventLoop, &window_maximize_command},
      {"plugin:window|unmaximize", {}, RunMode::EventLoop, &window_unmaximize_command},
      {"plugin:window|toggle_maximize", {}, RunMode::EventLoop, &window_toggle_maximize_command},
      {"plugin:window|internal_toggle_maximize", {}, RunMode::EventLoop, &window_toggle_maximize_command},
      {"plugin:window|is_maximized", {}, RunMode::EventLoop, &window_is_maximized_command},
      {"plugin:window|start_dragging", {}, RunMode::EventLoop, &window_start_dragging_command},
      {"plugin:window|close", {}, RunMode::EventLoop, &window_close_command},
  };
  return rows;
}

}  // namespace lumvane::app

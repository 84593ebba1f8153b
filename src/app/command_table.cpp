// The native commands the front-end can call, the shell plug-ins' included:
// one row each, row<&body>(name, run mode, keys...), keys in the order of the
// body's payload parameters. The body's parameter types say how each one is
// filled (app/command_row.h): AppState&, const shell::AppHandle&, the whole
// const shell::Payload&, const SignedInUser& (the dispatcher answers the
// sign-in check's text when nobody is signed in, after reading every
// argument), and one key per payload value, a record taking its reader.
// A body that does not fit its row fails to compile. For example:
//
//   CommandReply get_album_command(AppState& state, const SignedInUser& user, std::int64_t album_id);
//   row<&get_album_command>("get_album", RunMode::EventLoop, "albumId"),
//
//   CommandReply list_photos_command(AppState& state, const SignedInUser& user,
//                                    const library::ListPhotosRequest& request);
//   row<&list_photos_command>("list_photos", RunMode::EventLoop,
//                             record<&library::read_list_photos_request>("request")),
//
// A subsystem function of the form fn(db, user_id, args...) needs no body of
// its own: row<user_db_body<&fn>>("name", mode, keys...) (app/user_db_body.h).
//
// A row of the older form {"name", {{"state", Kind::State}, {"key", Kind::I64}},
// mode, &body} becomes row<&body>("name", mode, "key") with the body taking
// (AppState& state, std::int64_t key); a body that began with require_auth
// takes const SignedInUser& instead and drops the check.
#include "app/agent_commands.h"
#include "app/album_commands.h"
#include "app/command_dispatch.h"
#include "app/command_row.h"
#include "app/cull_job_commands.h"
#include "app/debug_log_commands.h"
#include "app/edit_session_commands.h"
#include "app/export_commands.h"
#include "app/lightroom_commands.h"
#include "app/plugin_commands.h"
#include "app/preview_commands.h"
#include "app/subsystem_commands.h"
#include "app/upload_commands.h"
#include "app/user_db_body.h"
#include "app/zoom_window_command.h"
#include "auth/browser_sign_in.h"
#include "auth/firebase_login.h"
#include "auth/local_accounts.h"
#include "auth/session_commands.h"
#include "cull/results/cull_result_commands.h"
#include "cull/results/photo_faces_listing.h"
#include "export/direct_upload.h"
#include "export/export_command.h"
#include "export/gallery_upload.h"
#include "export/lightroom/lightroom_handoff.h"
#include "library/album_records.h"
#include "manual_edit/edit_commands.h"
#include "library/photo_listing.h"
#include "thumbnails/zoom_window_request.h"

namespace lumvane::app {

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow> rows = {
      // Application core
      row<&get_debug_logs_command>("get_debug_logs", RunMode::EventLoop),
      row<&clear_debug_logs_command>("clear_debug_logs", RunMode::EventLoop),
      row<&set_debug_log_emit_command>("set_debug_log_emit", RunMode::EventLoop, "enabled"),

      // Sign-in
      row<&auth_register_command>("auth_register", RunMode::TaskBlocking,
                                  record<&auth::read_register_request>("request")),
      row<&auth_login_command>("auth_login", RunMode::TaskBlocking, record<&auth::read_login_request>("request")),
      row<&auth_logout_command>("auth_logout", RunMode::EventLoop),
      row<&auth_refresh_command>("auth_refresh", RunMode::EventLoop, record<&auth::read_refresh_request>("request")),
      row<&auth_restore_session_command>("auth_restore_session", RunMode::EventLoop, "accessToken"),
      row<&auth_me_command>("auth_me", RunMode::EventLoop),
      row<&set_gallery_id_token_command>("set_gallery_id_token", RunMode::EventLoop, "token"),
      row<&auth_firebase_login_command>("auth_firebase_login", RunMode::TaskBlocking,
                                        record<&auth::read_firebase_login_request>("request")),
      row<&auth_google_pkce_start_command>("auth_google_pkce_start", RunMode::TaskBlocking),
      row<&auth_apple_oauth_start_command>("auth_apple_oauth_start", RunMode::TaskBlocking),
      row<&auth_cancel_oauth_command>("auth_cancel_oauth", RunMode::Task),
      row<&get_gallery_settings_command>("get_gallery_settings", RunMode::EventLoop),

      // Photo library and import
      row<&create_album_command>("create_album", RunMode::EventLoop,
                                 record<&library::read_create_album_request>("request")),
      row<&delete_albums_command>("delete_albums", RunMode::TaskBlocking, "albumIds"),
      row<&list_albums_command>("list_albums", RunMode::EventLoop),
      row<&get_album_command>("get_album", RunMode::EventLoop, "albumId"),
      row<&list_photos_command>("list_photos", RunMode::EventLoop,
                                record<&library::read_list_photos_request>("request")),
      row<&get_import_job_command>("get_import_job", RunMode::EventLoop, "jobId"),
      row<&get_latest_import_job_command>("get_latest_import_job", RunMode::EventLoop, "albumId"),
      row<&backfill_album_photo_metadata_command>("backfill_album_photo_metadata", RunMode::EventLoop, "albumId"),

      // Image decoding and previews
      row<&set_idle_hq_upgrade_command>("set_idle_hq_upgrade_cmd", RunMode::EventLoop, "enabled"),
      row<&get_idle_hq_upgrade_command>("get_idle_hq_upgrade_cmd", RunMode::EventLoop),
      row<&update_thumbnail_queue_command>("update_thumbnail_queue", RunMode::EventLoop,
                                           record<&thumbnails::read_update_thumbnail_queue_request>("request")),
      row<&request_loupe_preview_command>("request_loupe_preview_cmd", RunMode::EventLoop,
                                          record<&thumbnails::read_request_loupe_preview_request>("request")),
      row<&request_zoom_window_command>("request_zoom_window_cmd", RunMode::TaskBlocking,
                                        record<&thumbnails::read_request_zoom_window_request>("request")),

      // Model store and inference runtime
      row<&models_bootstrap_status_command>("models_bootstrap_status", RunMode::EventLoop),
      row<&models_bootstrap_retry_command>("models_bootstrap_retry", RunMode::EventLoop),

      // Cull jobs
      row<&start_cull_job_command>("start_cull_job", RunMode::TaskBlocking,
                                   record<&cull::read_start_cull_request>("request")),
      row<&cancel_cull_job_command>("cancel_cull_job", RunMode::EventLoop, "jobId"),
      row<user_db_body<&cull::get_cull_job>>("get_cull_job", RunMode::EventLoop, "jobId"),
      row<user_db_body<&cull::get_latest_cull_job>>("get_latest_cull_job", RunMode::EventLoop, "albumId"),
      row<user_db_body<&cull::get_cull_run>>("get_cull_run", RunMode::EventLoop, "cullRunId"),

      // Cull results and the user's corrections
      row<user_db_body<&cull::list_cull_results>>("list_cull_results", RunMode::EventLoop, "cullRunId"),
      row<user_db_body<&cull::list_cull_scene_groups>>("list_cull_scene_groups", RunMode::EventLoop, "cullRunId"),
      row<user_db_body<&cull::list_cull_duplicate_pairs>>("list_cull_duplicate_pairs", RunMode::EventLoop, "cullRunId"),
      row<user_db_body<&cull::list_cull_duplicate_photos>>("list_cull_duplicate_photos", RunMode::EventLoop,
                                                           "cullRunId"),
      row<user_db_body<&cull::get_cull_run_debug_summary>>("get_cull_run_debug_summary", RunMode::EventLoop,
                                                           "cullRunId"),
      row<user_db_body<&cull::update_photo_cull_rating>>(
          "update_photo_cull_rating", RunMode::EventLoop,
          record<&cull::read_update_photo_cull_rating_request>("request")),
      row<user_db_body<&cull::update_photo_cull_flag>>("update_photo_cull_flag", RunMode::EventLoop,
                                                       record<&cull::read_update_photo_cull_flag_request>("request")),
      row<user_db_body<&cull::update_photo_cull_color>>("update_photo_cull_color", RunMode::EventLoop,
                                                        record<&cull::read_update_photo_cull_color_request>("request")),
      row<user_db_body<&cull::apply_photo_xmp_patch>>("apply_photo_xmp_patch", RunMode::EventLoop,
                                                      record<&cull::read_apply_photo_xmp_patch_request>("request")),
      row<user_db_body<&cull::list_photo_faces>>("list_photo_faces", RunMode::EventLoop, "photoId"),

      // Edit sessions: they decode, render and write files, so off the event loop
      row<&open_edit_session_command>("open_edit_session", RunMode::TaskBlocking,
                                      record<&manual_edit::read_open_edit_session_request>("request")),
      row<&get_edit_preview_command>("get_edit_preview", RunMode::TaskBlocking, "sessionId"),
      row<&flush_edit_sidecar_command>("flush_edit_sidecar", RunMode::TaskBlocking,
                                       record<&manual_edit::read_flush_edit_sidecar_request>("request")),
      row<&close_edit_session_command>("close_edit_session", RunMode::TaskBlocking, "sessionId"),
      row<&set_edit_adjustments_command>("set_edit_adjustments", RunMode::TaskBlocking,
                                         record<&manual_edit::read_set_adjustments_request>("request")),
      row<&settle_edit_preview_command>("settle_edit_preview", RunMode::TaskBlocking,
                                        record<&manual_edit::read_settle_edit_preview_request>("request")),
      row<&request_edit_zoom_window_command>("request_edit_zoom_window", RunMode::TaskBlocking,
                                             record<&manual_edit::read_edit_zoom_window_request>("request")),
      row<&save_edit_session_command>("save_edit_session", RunMode::TaskBlocking,
                                      record<&manual_edit::read_save_edit_session_request>("request")),
      row<&export_edit_session_command>("export_edit_session", RunMode::TaskBlocking,
                                        record<&read_export_edit_session_request>("request")),
      row<&discard_lumvane_masks_command>("discard_lumvane_masks", RunMode::TaskBlocking, "sourcePath"),

      // Agent tool server
      row<&agent_set_enabled_command>("agent_set_enabled", RunMode::EventLoop, "enabled"),
      row<&agent_status_command>("agent_status", RunMode::EventLoop),

      // Export (the empty-list check comes before the sign-in, so the body checks it)
      row<&export_photos_command>("export_photos", RunMode::TaskBlocking,
                                  record<&exporting::read_export_photos_request>("request")),

      // Lightroom Classic: detection checks a few paths at once; the
      // hand-off may wait minutes for Lightroom
      row<&detect_lightroom_classic_command>("detect_lightroom_classic_cmd", RunMode::EventLoop, "request"),
      row<&export_to_lightroom_command>("export_to_lightroom_cmd", RunMode::TaskBlocking,
                                        record<&exporting::lightroom::read_export_to_lightroom_request>("request")),

      // Files for gallery uploads: album preparation, direct uploads from
      // disk, and the uploader's reads of the files it was given
      row<&prepare_lumvane_upload_command>("prepare_lumvane_upload", RunMode::TaskBlocking,
                                           record<&exporting::read_prepare_lumvane_upload_request>("request")),
      row<&remove_prepared_upload_command>("remove_prepared_upload", RunMode::TaskBlocking,
                                           record<&exporting::read_remove_prepared_upload_request>("request")),
      row<&scan_direct_upload_folder_command>(
          "scan_direct_upload_folder_cmd", RunMode::TaskBlocking,
          record<&exporting::read_scan_direct_upload_folder_request>("request")),
      row<&inspect_direct_upload_files_command>(
          "inspect_direct_upload_files_cmd", RunMode::TaskBlocking,
          record<&exporting::read_inspect_direct_upload_files_request>("request")),
      row<&estimate_direct_upload_command>("estimate_direct_upload_cmd", RunMode::TaskBlocking,
                                           record<&exporting::read_prepare_direct_upload_request>("request")),
      row<&prepare_direct_upload_command>("prepare_direct_upload_cmd", RunMode::TaskBlocking,
                                          record<&exporting::read_prepare_direct_upload_request>("request")),
      row<&remove_direct_upload_command>("remove_direct_upload_cmd", RunMode::TaskBlocking,
                                         record<&exporting::read_remove_prepared_upload_request>("request")),
      row<&stat_local_file_command>("stat_local_file", RunMode::TaskBlocking, "path"),
      row<&read_local_file_chunk_command>("read_local_file_chunk", RunMode::TaskBlocking, "path", "offset",
                                          "length"),

      // Shell plug-ins: application information and the opener
      row<&app_version_command>("plugin:app|version", RunMode::EventLoop),
      row<&app_name_command>("plugin:app|name", RunMode::EventLoop),
      row<&app_identifier_command>("plugin:app|identifier", RunMode::EventLoop),
      row<&opener_open_url_command>("plugin:opener|open_url", RunMode::EventLoop, "url"),

      // Shell plug-ins: the key-value store and its resources
      row<&store_load_command>("plugin:store|load", RunMode::EventLoop, "path", "options"),
      row<&store_get_store_command>("plugin:store|get_store", RunMode::EventLoop, "path"),
      row<&store_get_command>("plugin:store|get", RunMode::EventLoop, "rid", "key"),
      row<&store_set_command>("plugin:store|set", RunMode::EventLoop, "rid", "key", "value"),
      row<&store_has_command>("plugin:store|has", RunMode::EventLoop, "rid", "key"),
      row<&store_delete_command>("plugin:store|delete", RunMode::EventLoop, "rid", "key"),
      row<&store_clear_command>("plugin:store|clear", RunMode::EventLoop, "rid"),
      row<&store_reset_command>("plugin:store|reset", RunMode::EventLoop, "rid"),
      row<&store_keys_command>("plugin:store|keys", RunMode::EventLoop, "rid"),
      row<&store_values_command>("plugin:store|values", RunMode::EventLoop, "rid"),
      row<&store_entries_command>("plugin:store|entries", RunMode::EventLoop, "rid"),
      row<&store_length_command>("plugin:store|length", RunMode::EventLoop, "rid"),
      row<&store_reload_command>("plugin:store|reload", RunMode::EventLoop, "rid"),
      row<&store_save_command>("plugin:store|save", RunMode::EventLoop, "rid"),
      row<&resources_close_command>("plugin:resources|close", RunMode::EventLoop, "rid"),

      // Shell plug-ins: the crash-report bridge (an envelope may come as raw bytes)
      row<&crash_envelope_command>("plugin:sentry|envelope", RunMode::EventLoop, "envelope"),
      row<&crash_breadcrumb_command>("plugin:sentry|breadcrumb", RunMode::EventLoop, "breadcrumb"),
      row<&crash_is_enabled_command>("plugin:sentry|is_enabled", RunMode::EventLoop),

      // Shell plug-ins: session tokens, off the main loop (the keyring may
      // wait for the user) and in call order (a read never sees a later write)
      row<&session_tokens_read_command>("plugin:session-tokens|read", RunMode::InOrder),
      row<&session_tokens_write_command>("plugin:session-tokens|write", RunMode::InOrder, "record"),
      row<&session_tokens_clear_command>("plugin:session-tokens|clear", RunMode::InOrder),

      // Shell plug-ins: the folder dialog, which waits for the user on a
      // blocking thread while the dialog itself runs on the event loop
      row<&dialog_open_command>("plugin:dialog|open", RunMode::TaskBlocking, "directory", "multiple", "title"),

      // Shell plug-ins: the window "main"
      row<&window_minimize_command>("plugin:window|minimize", RunMode::EventLoop),
      row<&window_maximize_command>("plugin:window|maximize", RunMode::EventLoop),
      row<&window_unmaximize_command>("plugin:window|unmaximize", RunMode::EventLoop),
      row<&window_toggle_maximize_command>("plugin:window|toggle_maximize", RunMode::EventLoop),
      row<&window_toggle_maximize_command>("plugin:window|internal_toggle_maximize", RunMode::EventLoop),
      row<&window_is_maximized_command>("plugin:window|is_maximized", RunMode::EventLoop),
      row<&window_start_dragging_command>("plugin:window|start_dragging", RunMode::EventLoop),
      row<&window_close_command>("plugin:window|close", RunMode::EventLoop),

      // Shell plug-ins: self-update over the network and the disk, off the
      // event loop; the restart that runs the installed version
      row<&updater_check_command>("plugin:updater|check", RunMode::TaskBlocking),
      row<&updater_download_and_install_command>("plugin:updater|download_and_install", RunMode::TaskBlocking,
                                                 "onEvent", "rid"),
      row<&process_restart_command>("plugin:process|restart", RunMode::EventLoop),
  };
  return rows;
}

}  // namespace lumvane::app

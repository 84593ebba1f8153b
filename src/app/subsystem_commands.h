// Command bodies that adapt the application state and the checked arguments
// to the narrow inputs of each subsystem's functions.
#pragma once

namespace lumvane::app {

class CommandArgs;
class CommandReply;

// Sign-in.
CommandReply auth_register_command(const CommandArgs& args);
CommandReply auth_login_command(const CommandArgs& args);
CommandReply auth_logout_command(const CommandArgs& args);
CommandReply auth_refresh_command(const CommandArgs& args);
CommandReply auth_restore_session_command(const CommandArgs& args);
CommandReply auth_me_command(const CommandArgs& args);
CommandReply set_gallery_id_token_command(const CommandArgs& args);
CommandReply auth_firebase_login_command(const CommandArgs& args);
CommandReply auth_google_pkce_start_command(const CommandArgs& args);
CommandReply auth_apple_oauth_start_command(const CommandArgs& args);
CommandReply auth_cancel_oauth_command(const CommandArgs& args);

// The online gallery's settings for the page.
CommandReply get_gallery_settings_command(const CommandArgs& args);

// Photo library.
CommandReply backfill_album_photo_metadata_command(const CommandArgs& args);

// Previews.
CommandReply set_idle_hq_upgrade_command(const CommandArgs& args);
CommandReply get_idle_hq_upgrade_command(const CommandArgs& args);

// Models.
CommandReply models_bootstrap_status_command(const CommandArgs& args);
CommandReply models_bootstrap_retry_command(const CommandArgs& args);

}  // namespace lumvane::app

// Command bodies of the shell plug-in modules: application information, the
// opener, the key-value store and its resources, the crash-report bridge,
// the session token store, the window, the updater and the process restart.
// The shell routes; these answer.
#pragma once

namespace lumvane::app {

class CommandArgs;
class CommandReply;

CommandReply app_version_command(const CommandArgs& args);
CommandReply app_name_command(const CommandArgs& args);
CommandReply app_identifier_command(const CommandArgs& args);

CommandReply opener_open_url_command(const CommandArgs& args);

CommandReply store_load_command(const CommandArgs& args);
CommandReply store_get_store_command(const CommandArgs& args);
CommandReply store_get_command(const CommandArgs& args);
CommandReply store_set_command(const CommandArgs& args);
CommandReply store_has_command(const CommandArgs& args);
CommandReply store_delete_command(const CommandArgs& args);
CommandReply store_clear_command(const CommandArgs& args);
CommandReply store_reset_command(const CommandArgs& args);
CommandReply store_keys_command(const CommandArgs& args);
CommandReply store_values_command(const CommandArgs& args);
CommandReply store_entries_command(const CommandArgs& args);
CommandReply store_length_command(const CommandArgs& args);
CommandReply store_reload_command(const CommandArgs& args);
CommandReply store_save_command(const CommandArgs& args);
CommandReply resources_close_command(const CommandArgs& args);

CommandReply crash_envelope_command(const CommandArgs& args);
CommandReply crash_breadcrumb_command(const CommandArgs& args);

CommandReply session_tokens_read_command(const CommandArgs& args);
CommandReply session_tokens_write_command(const CommandArgs& args);
CommandReply session_tokens_clear_command(const CommandArgs& args);

CommandReply dialog_open_command(const CommandArgs& args);
CommandReply window_minimize_command(const CommandArgs& args);
CommandReply window_maximize_command(const CommandArgs& args);
CommandReply window_unmaximize_command(const CommandArgs& args);
CommandReply window_toggle_maximize_command(const CommandArgs& args);
CommandReply window_is_maximized_command(const CommandArgs& args);
CommandReply window_start_dragging_command(const CommandArgs& args);
CommandReply window_close_command(const CommandArgs& args);

CommandReply updater_check_command(const CommandArgs& args);
CommandReply updater_download_and_install_command(const CommandArgs& args);
CommandReply process_restart_command(const CommandArgs& args);

}  // namespace lumvane::app

// Command bodies of the shell plug-in modules: application information, the
// opener, the key-value store and its resources, the crash-report bridge,
// the session token store, the window, the updater and the process restart.
// The shell routes; these answer.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/command_dispatch.h"

namespace lumvane::app {

// These three read the package and config of the plug-ins' context, and they throw when the shell
// has no plug-ins running.
CommandReply app_version_command(const shell::AppHandle& app);
CommandReply app_name_command(const shell::AppHandle& app);
CommandReply app_identifier_command(const shell::AppHandle& app);

// Answers the failing Status when the shell's opener check refuses the URL, and otherwise the
// host's reply.
CommandReply opener_open_url_command(const shell::AppHandle& app, const std::string& url);

// The store reads its own arguments from the whole payload again; the table
// has checked the keys it needs.
CommandReply store_load_command(const shell::AppHandle& app, const shell::Payload& payload, const std::string&,
                                const nlohmann::json&);
// The unnamed parameters of the store commands are not read. Each command passes the payload's
// object value, or an empty object, to the store under its own fixed name, such as "get_store" or
// "save".
CommandReply store_get_store_command(const shell::AppHandle& app, const shell::Payload& payload, const std::string&);
CommandReply store_get_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t,
                               const std::string&);
CommandReply store_set_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t,
                               const std::string&, const nlohmann::json&);
CommandReply store_has_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t,
                               const std::string&);
CommandReply store_delete_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t,
                                  const std::string&);
CommandReply store_clear_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t);
CommandReply store_reset_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t);
CommandReply store_keys_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t);
CommandReply store_values_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t);
CommandReply store_entries_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t);
CommandReply store_length_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t);
CommandReply store_reload_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t);
CommandReply store_save_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t);
// Answers null on success, or the error "resource not found" when the store holds no resource with
// that rid.
CommandReply resources_close_command(const shell::AppHandle& app, std::int64_t rid);

// A byte payload is forwarded as it is; otherwise envelope must be a JSON string, or the command
// fails with an argument error.
CommandReply crash_envelope_command(const shell::Payload& payload, const nlohmann::json& envelope);
CommandReply crash_breadcrumb_command(const nlohmann::json& breadcrumb);

// Answers a JSON bool and needs no application handle.
CommandReply crash_is_enabled_command();

CommandReply session_tokens_read_command(const shell::AppHandle& app);
// Validates record before writing; an invalid record answers the validation error.
CommandReply session_tokens_write_command(const shell::AppHandle& app, const nlohmann::json& record);
CommandReply session_tokens_clear_command(const shell::AppHandle& app);

// Accepts only directory true with multiple absent or false, and a title that is absent or text.
// Answers the chosen folder's path, null when none is chosen, or the dialog's error.
CommandReply dialog_open_command(const shell::AppHandle& app, const nlohmann::json& directory,
                                 const nlohmann::json& multiple, const nlohmann::json& title);

// Each of these asks the host for one window action and answers the host's reply, except
// window_is_maximized_command, which answers a JSON bool.
CommandReply window_minimize_command(const shell::AppHandle& app);
CommandReply window_maximize_command(const shell::AppHandle& app);
CommandReply window_unmaximize_command(const shell::AppHandle& app);
CommandReply window_toggle_maximize_command(const shell::AppHandle& app);
CommandReply window_is_maximized_command(const shell::AppHandle& app);
CommandReply window_start_dragging_command(const shell::AppHandle& app);
CommandReply window_close_command(const shell::AppHandle& app);

CommandReply updater_check_command(const shell::AppHandle& app);
// Progress messages are sent to channel only while this call runs.
CommandReply updater_download_and_install_command(const shell::AppHandle& app, std::int64_t channel,
                                                  std::int64_t rid);
// Answers null once the restart is requested; the process is replaced only after the shell has
// shut down.
CommandReply process_restart_command(const shell::AppHandle& app);

}  // namespace lumvane::app

/*
 * Answers the shell plug-in commands by forwarding each one to the running SharedPlugins, to the
 * host's AppHandle or to the crash bridge. Every command that goes through plugins() throws when
 * the shell has no plug-ins, instead of reaching a null pointer. The store commands ignore their
 * typed arguments and pass the payload value to the store runner under a fixed command name. The
 * other commands check their arguments first, then turn each Result into either its error or a
 * JSON answer.
 */
#include "app/plugin_commands.h"

#include <stdexcept>

#include "shell/crash_bridge_plugin.h"
#include "shell/install_layout.h"
#include "shell/permissions.h"
#include "shell/shared_plugins.h"

namespace lumvane::app {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

shell::SharedPlugins& plugins(const shell::AppHandle& app) {
  shell::SharedPlugins* found = app.plugins();
  // Callers rely on this throw and do not test the pointer themselves.
  if (!found) throw std::runtime_error("the shell's plug-ins are not running");
  return *found;
}

CommandReply run_store(const shell::AppHandle& app, const shell::Payload& payload, const char* command) {
  static const json kNoArgs = json::object();
  // A value that is not an object (absent, null, an array) reaches the store as an empty object,
  // so the store sees no arguments rather than a wrong type.
  const json& value = payload.value.is_object() ? payload.value : kNoArgs;
  return plugins(app).stores().run(command, value);
}

}  // namespace

CommandReply app_version_command(const shell::AppHandle& app) {
  return ordered_json(plugins(app).context().package.version.text);
}
CommandReply app_name_command(const shell::AppHandle& app) {
  return ordered_json(plugins(app).context().package.product_name);
}
CommandReply app_identifier_command(const shell::AppHandle& app) {
  return ordered_json(plugins(app).context().config.identifier);
}

CommandReply opener_open_url_command(const shell::AppHandle& app, const std::string& url) {
  // A URL the opener check refuses comes back as that failing Status, and the host is never asked
  // to open it.
  if (Status allowed = shell::check_opener_url(url); !allowed) return allowed;
  return app.open_url(url);
}

CommandReply store_load_command(const shell::AppHandle& app, const shell::Payload& payload, const std::string&,
                                const nlohmann::json&) {
  return run_store(app, payload, "load");
}
CommandReply store_get_store_command(const shell::AppHandle& app, const shell::Payload& payload, const std::string&) {
  return run_store(app, payload, "get_store");
}
CommandReply store_get_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t,
                               const std::string&) {
  return run_store(app, payload, "get");
}
CommandReply store_set_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t,
                               const std::string&, const nlohmann::json&) {
  return run_store(app, payload, "set");
}
CommandReply store_has_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t,
                               const std::string&) {
  return run_store(app, payload, "has");
}
CommandReply store_delete_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t,
                                  const std::string&) {
  return run_store(app, payload, "delete");
}
CommandReply store_clear_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t) {
  return run_store(app, payload, "clear");
}
CommandReply store_reset_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t) {
  return run_store(app, payload, "reset");
}
CommandReply store_keys_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t) {
  return run_store(app, payload, "keys");
}
CommandReply store_values_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t) {
  return run_store(app, payload, "values");
}
CommandReply store_entries_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t) {
  return run_store(app, payload, "entries");
}
CommandReply store_length_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t) {
  return run_store(app, payload, "length");
}
CommandReply store_reload_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t) {
  return run_store(app, payload, "reload");
}
CommandReply store_save_command(const shell::AppHandle& app, const shell::Payload& payload, std::int64_t) {
  return run_store(app, payload, "save");
}

CommandReply resources_close_command(const shell::AppHandle& app, std::int64_t rid) {
  // close answers false for an unknown rid, which includes a rid already closed; a successful
  // close answers null.
  if (!plugins(app).stores().close(rid)) return Error{"resource not found"};
  return nullptr;
}

CommandReply crash_envelope_command(const shell::Payload& payload, const json& envelope) {
  // A binary payload is forwarded as raw bytes, and the envelope argument is not looked at; any
  // other payload must carry the envelope as JSON text.
  if (payload.is_bytes) return shell::forward_page_envelope(payload.bytes);
  if (!envelope.is_string()) return Error{"invalid args for command envelope: expected envelope"};
  return shell::forward_page_envelope(envelope.get<std::string>());
}

CommandReply crash_breadcrumb_command(const json& breadcrumb) { return shell::record_page_breadcrumb(breadcrumb); }

CommandReply crash_is_enabled_command() { return ordered_json(shell::is_crash_reporting_on()); }

CommandReply session_tokens_read_command(const shell::AppHandle& app) { return plugins(app).session_tokens().read(); }

CommandReply session_tokens_write_command(const shell::AppHandle& app, const json& record) {
  // The store receives the validated record, not the raw JSON, and nothing is written when
  // validation fails.
  auto valid = shell::SessionTokenStore::validate_record(record);
  if (!valid) return valid.error();
  return plugins(app).session_tokens().write(*valid);
}

CommandReply session_tokens_clear_command(const shell::AppHandle& app) { return plugins(app).session_tokens().clear(); }

// The dialog module offers the one dialog the front-end asks for: a single folder.
CommandReply dialog_open_command(const shell::AppHandle& app, const json& directory, const json& multiple,
                                 const json& title) {
  // directory must be exactly true, and multiple may be absent or false. So {directory: true} and
  // {directory: true, multiple: false} pass, while multiple: true or directory: "yes" fail.
  if (directory != json(true) || (!multiple.is_null() && multiple != json(false)))
    return Error{"the dialog module opens one folder at a time: expected directory true and multiple false"};
  if (!title.is_null() && !title.is_string()) return Error{"invalid args for command open: expected title text"};
  // An absent title is passed as empty text.
  auto chosen = app.choose_folder(title.is_string() ? title.get<std::string>() : std::string());
  if (!chosen) return chosen.error();
  // A dialog closed without a choice holds no path, and it answers null rather than an error.
  if (!*chosen) return nullptr;
  return ordered_json(**chosen);
}

CommandReply window_minimize_command(const shell::AppHandle& app) {
  return app.window_action(shell::WindowAction::Minimize);
}
CommandReply window_maximize_command(const shell::AppHandle& app) {
  return app.window_action(shell::WindowAction::Maximize);
}
CommandReply window_unmaximize_command(const shell::AppHandle& app) {
  return app.window_action(shell::WindowAction::Unmaximize);
}
CommandReply window_toggle_maximize_command(const shell::AppHandle& app) {
  return app.window_action(shell::WindowAction::ToggleMaximize);
}
CommandReply window_is_maximized_command(const shell::AppHandle& app) {
  // Unlike the other window commands, which return the host's reply directly, this one unwraps a
  // bool into JSON.
  auto maximized = app.window_is_maximized();
  if (!maximized) return maximized.error();
  return ordered_json(*maximized);
}
CommandReply window_start_dragging_command(const shell::AppHandle& app) {
  return app.window_action(shell::WindowAction::StartDragging);
}
CommandReply window_close_command(const shell::AppHandle& app) { return app.window_action(shell::WindowAction::Close); }

CommandReply updater_check_command(const shell::AppHandle& app) { return plugins(app).updater().check(); }

// Each progress message goes to the page's channel as it happens.
CommandReply updater_download_and_install_command(const shell::AppHandle& app, std::int64_t channel,
                                                  std::int64_t rid) {
  // The lambda captures app and channel by reference, which is valid only while this call runs;
  // each message is sent to the page's channel as it arrives.
  return plugins(app).updater().download_and_install(
      rid, [&](const ordered_json& message) { app.send_to_channel(channel, message); });
}

// The answer goes out before the host shuts down; the program then runs
// the installed version in this process's place.
CommandReply process_restart_command(const shell::AppHandle& app) {
  // Both lookups happen before anything is requested, so a failure leaves the process running and
  // answers the error. The exec itself happens in run() after the host's loop has ended.
  auto running = shell::running_program_path();
  if (!running) return Error{"cannot restart: " + running.message()};
  auto program = shell::restart_program_for(*running);
  if (!program) return program.error();
  app.request_restart(*program);
  return nullptr;
}

}  // namespace lumvane::app

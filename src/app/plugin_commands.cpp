#include "app/plugin_commands.h"

#include <stdexcept>

#include "app/command_dispatch.h"
#include "shell/crash_bridge_plugin.h"
#include "shell/install_layout.h"
#include "shell/permissions.h"
#include "shell/shared_plugins.h"

namespace lumvane::app {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

shell::SharedPlugins& plugins(const CommandArgs& args) {
  shell::SharedPlugins* found = args.app().plugins();
  if (!found) throw std::runtime_error("the shell's plug-ins are not running");
  return *found;
}

// The store checks its own arguments again; the table has read them.
CommandReply run_store(const CommandArgs& args, const char* command) {
  static const json kNoArgs = json::object();
  const json& value = args.payload().value.is_object() ? args.payload().value : kNoArgs;
  return plugins(args).stores().run(command, value);
}

CommandReply act_on_window(const CommandArgs& args, shell::WindowAction action) {
  return args.app().window_action(action);
}

}  // namespace

CommandReply app_version_command(const CommandArgs& args) {
  return ordered_json(plugins(args).context().package.version.text);
}
CommandReply app_name_command(const CommandArgs& args) {
  return ordered_json(plugins(args).context().package.product_name);
}
CommandReply app_identifier_command(const CommandArgs& args) {
  return ordered_json(plugins(args).context().config.identifier);
}

CommandReply opener_open_url_command(const CommandArgs& args) {
  const std::string& url = args.text("url");
  if (Status allowed = shell::check_opener_url(url); !allowed) return allowed;
  return args.app().open_url(url);
}

CommandReply store_load_command(const CommandArgs& args) { return run_store(args, "load"); }
CommandReply store_get_store_command(const CommandArgs& args) { return run_store(args, "get_store"); }
CommandReply store_get_command(const CommandArgs& args) { return run_store(args, "get"); }
CommandReply store_set_command(const CommandArgs& args) { return run_store(args, "set"); }
CommandReply store_has_command(const CommandArgs& args) { return run_store(args, "has"); }
CommandReply store_delete_command(const CommandArgs& args) { return run_store(args, "delete"); }
CommandReply store_clear_command(const CommandArgs& args) { return run_store(args, "clear"); }
CommandReply store_reset_command(const CommandArgs& args) { return run_store(args, "reset"); }
CommandReply store_keys_command(const CommandArgs& args) { return run_store(args, "keys"); }
CommandReply store_values_command(const CommandArgs& args) { return run_store(args, "values"); }
CommandReply store_entries_command(const CommandArgs& args) { return run_store(args, "entries"); }
CommandReply store_length_command(const CommandArgs& args) { return run_store(args, "length"); }
CommandReply store_reload_command(const CommandArgs& args) { return run_store(args, "reload"); }
CommandReply store_save_command(const CommandArgs& args) { return run_store(args, "save"); }

CommandReply resources_close_command(const CommandArgs& args) {
  if (!plugins(args).stores().close(args.i64("rid"))) return Error{"resource not found"};
  return nullptr;
}

CommandReply crash_envelope_command(const CommandArgs& args) {
  if (args.payload().is_bytes) return shell::forward_page_envelope(args.payload().bytes);
  const json& text = args.json_value("envelope");
  if (!text.is_string()) return Error{"invalid args for command envelope: expected envelope"};
  return shell::forward_page_envelope(text.get<std::string>());
}

CommandReply crash_breadcrumb_command(const CommandArgs& args) {
  return shell::record_page_breadcrumb(args.json_value("breadcrumb"));
}

CommandReply session_tokens_read_command(const CommandArgs& args) {
  return plugins(args).session_tokens().read();
}

CommandReply session_tokens_write_command(const CommandArgs& args) {
  auto record = shell::SessionTokenStore::validate_record(args.json_value("record"));
  if (!record) return record.error();
  return plugins(args).session_tokens().write(*record);
}

CommandReply session_tokens_clear_command(const CommandArgs& args) {
  return plugins(args).session_tokens().clear();
}

// The dialog module offers the one dialog the front-end asks for: a single folder.
CommandReply dialog_open_command(const CommandArgs& args) {
  const json& directory = args.json_value("directory");
  const json& multiple = args.json_value("multiple");
  const json& title = args.json_value("title");
  if (directory != json(true) || (!multiple.is_null() && multiple != json(false)))
    return Error{"the dialog module opens one folder at a time: expected directory true and multiple false"};
  if (!title.is_null() && !title.is_string()) return Error{"invalid args for command open: expected title text"};
  auto chosen = args.app().choose_folder(title.is_string() ? title.get<std::string>() : std::string());
  if (!chosen) return chosen.error();
  if (!*chosen) return nullptr;
  return ordered_json(**chosen);
}

CommandReply window_minimize_command(const CommandArgs& args) {
  return act_on_window(args, shell::WindowAction::Minimize);
}
CommandReply window_maximize_command(const CommandArgs& args) {
  return act_on_window(args, shell::WindowAction::Maximize);
}
CommandReply window_unmaximize_command(const CommandArgs& args) {
  return act_on_window(args, shell::WindowAction::Unmaximize);
}
CommandReply window_toggle_maximize_command(const CommandArgs& args) {
  return act_on_window(args, shell::WindowAction::ToggleMaximize);
}
CommandReply window_is_maximized_command(const CommandArgs& args) {
  auto maximized = args.app().window_is_maximized();
  if (!maximized) return maximized.error();
  return ordered_json(*maximized);
}
CommandReply window_start_dragging_command(const CommandArgs& args) {
  return act_on_window(args, shell::WindowAction::StartDragging);
}
CommandReply window_close_command(const CommandArgs& args) {
  return act_on_window(args, shell::WindowAction::Close);
}

CommandReply updater_check_command(const CommandArgs& args) { return plugins(args).updater().check(); }

// Each progress message goes to the page's channel as it happens.
CommandReply updater_download_and_install_command(const CommandArgs& args) {
  const shell::AppHandle app = args.app();
  const std::int64_t channel = args.i64("onEvent");
  return plugins(args).updater().download_and_install(
      args.i64("rid"), [&](const ordered_json& message) { app.send_to_channel(channel, message); });
}

// The answer goes out before the host shuts down; the program then runs
// the installed version in this process's place.
CommandReply process_restart_command(const CommandArgs& args) {
  auto running = shell::running_program_path();
  if (!running) return Error{"cannot restart: " + running.message()};
  auto program = shell::restart_program_for(*running);
  if (!program) return program.error();
  args.app().request_restart(*program);
  return nullptr;
}

}  // namespace lumvane::app

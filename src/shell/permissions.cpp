/*
 * Decides which front-end calls reach native code. check_access sorts names by the "plugin:"
 * prefix. Any other name is an application command and is admitted only from local content. A
 * plug-in name is admitted only from local content in the window labelled "main", and only when it
 * is in the compile-time sorted grant or the short list of our own names; it is then split at its
 * first "|" into module and command. check_opener_url is a separate prefix scope for URLs, and
 * not_found_text words the failure of an admitted call that no handler answers.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <array>

namespace lumvane::shell {

namespace {

// Compared exactly, so a label that differs in case or spacing is refused.
constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kPluginPrefix = "plugin:";

// The grant of the window "main", resolved into full command names: the core
// modules' default sets, the six window buttons and drag, and the default
// sets of dialog, opener, process, sentry, store and updater.
constexpr auto kGranted = [] {
  // Built inside a constexpr lambda so that the sort below runs at compile time (std::sort is
  // constexpr from C++20) and kGranted is a ready sorted table.
  std::array<std::string_view, 125> names = {
      "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
      "plugin:app|register_listener", "plugin:app|remove_listener",
      "plugin:app|shell_version", "plugin:app|supports_multiple_windows", "plugin:app|version",
      "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
      "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
      "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
      "plugin:image|size",
      "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
      "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
      "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
      "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
      "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
      "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
      "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
      "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
      "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname",
      "plugin:path|is_absolute", "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
      "plugin:path|resolve_directory",
      "plugin:process|exit", "plugin:process|restart",
      "plugin:resources|close",
      "plugin:sentry|breadcrumb", "plugin:sentry|envelope",
      "plugin:store|clear", "plugin:store|delete", "plugin:store|entries", "plugin:store|get",
      "plugin:store|get_store", "plugin:store|has", "plugin:store|keys", "plugin:store|length",
      "plugin:store|load", "plugin:store|reload", "plugin:store|reset", "plugin:store|save",
      "plugin:store|set", "plugin:store|values",
      "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id",
      "plugin:tray|set_icon", "plugin:tray|set_icon_as_template",
      "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
      "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path",
      "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
      "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
      "plugin:updater|install",
      "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
      "plugin:webview|webview_position", "plugin:webview|webview_size",
      "plugin:window|activity_name", "plugin:window|available_monitors",
      "plugin:window|current_monitor", "plugin:window|cursor_position",
      "plugin:window|get_all_windows", "plugin:window|inner_position", "plugin:window|inner_size",
      "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
      "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
      "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
      "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
      "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
      "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
      "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme",
      "plugin:window|title",
      "plugin:window|close", "plugin:window|maximize", "plugin:window|minimize",
      "plugin:window|start_dragging", "plugin:window|toggle_maximize", "plugin:window|unmaximize",
  };
  // is_granted depends on this order, because std::binary_search gives wrong answers on an
  // unsorted range; thanks to the sort, a new name may be added anywhere in the list above.
  std::sort(names.begin(), names.end());
  return names;
}();

// Our own, granted to the main window beside the grant above: the
// front-end's protected session token store, and the crash-report bridge's
// answer to whether the program reports at all.
constexpr std::string_view kOwnGranted[] = {
    "plugin:session-tokens|clear", "plugin:session-tokens|read", "plugin:session-tokens|write",
    "plugin:sentry|is_enabled"};

// Two lookups: a logarithmic search of the sorted grant, then a linear scan of the few own names,
// which are not sorted and need not be.
bool is_granted(std::string_view name) {
  return std::binary_search(kGranted.begin(), kGranted.end(), name) ||
         std::find(std::begin(kOwnGranted), std::end(kOwnGranted), name) != std::end(kOwnGranted);
}

// Every refusal uses the same text, whether the name is ungranted, malformed or comes from a
// remote page, e.g. "Command plugin:fs|read not allowed by ACL".
std::string not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace

std::span<const std::string_view> granted_plugin_commands() { return kGranted; }

// decision starts as Refused with empty fields; each early return leaves kind at Refused and sets
// only refusal.
AccessDecision check_access(std::string_view name, const CallOrigin& origin) {
  AccessDecision decision;
  // substr clips to the name's length, so a name shorter than the prefix simply compares unequal.
  if (name.substr(0, kPluginPrefix.size()) != kPluginPrefix) {
    // The application declares no permissions of its own: local content may call any command.
    if (origin.local_content) {
      decision.kind = AccessDecision::Kind::AppCommand;
    } else {
      decision.refusal = not_allowed_text(name);
    }
    return decision;
  }
  // All three conditions must hold: a remote page, or any window other than "main", is refused
  // even for a granted name.
  bool granted = origin.local_content && origin.window_label == kMainWindow && is_granted(name);
  // find takes the first bar, so "plugin:store|get" gives module "store" and command "get"; the
  // npos check keeps the offsets below meaningful.
  std::size_t bar = name.find('|');
  if (!granted || bar == std::string_view::npos) {
    decision.refusal = not_allowed_text(name);
    return decision;
  }
  decision.kind = AccessDecision::Kind::PluginCommand;
  // The module runs from just after the prefix up to the bar: for "plugin:session-tokens|read"
  // that is 14 characters from offset 7, "session-tokens".
  decision.module = std::string(name.substr(kPluginPrefix.size(), bar - kPluginPrefix.size()));
  decision.command = std::string(name.substr(bar + 1));
  return decision;
}

Status check_opener_url(std::string_view url) {
  // The scope's patterns are "mailto:*", "tel:*", "http://*" and "https://*":
  // a trailing star over the whole text is a prefix match.
  static constexpr std::string_view kAllowedPrefixes[] = {"mailto:", "tel:", "http://", "https://"};
  for (std::string_view prefix : kAllowedPrefixes)
    if (url.substr(0, prefix.size()) == prefix) return Status::ok();
  return Error{"Not allowed to open url " + std::string(url)};
}

// For a plug-in call the text names only the part after the bar; for an application call, or any
// other kind, it names the full name.
std::string not_found_text(std::string_view name, const AccessDecision& access) {
  return "Command " + (access.kind == AccessDecision::Kind::PluginCommand ? access.command : std::string(name)) +
         " not found";
}

}  // namespace lumvane::shell

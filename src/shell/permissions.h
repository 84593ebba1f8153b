// Which native calls the front-end may make. Application commands pass from
// the application's own content; shell plug-in commands ("plugin:" + module
// + "|" + command) pass only when the main window's grant names them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumvane::shell {

// Where a call comes from: the calling window's label and whether the page
// is the application's own content (not a remote origin).
struct CallOrigin {
  std::string_view window_label;
  bool local_content = false;
};

struct AccessDecision {
  enum class Kind { AppCommand, PluginCommand, Refused };
  Kind kind = Kind::Refused;
  std::string module;   // PluginCommand: the module key
  std::string command;  // PluginCommand: the part after "|"
  std::string refusal;  // Refused: the text the call fails with
};

// The access check made for every call from a page.
AccessDecision check_access(std::string_view name, const CallOrigin& origin);

// The text of an admitted call that no command answers: a plug-in call names
// only its command ("Command check not found"), an application call its name.
std::string not_found_text(std::string_view name, const AccessDecision& access);

// The plug-in commands the main window's grant allows, full names, sorted.
// Our own session token commands are granted beside these.
std::span<const std::string_view> granted_plugin_commands();

// The opener's URL scope: mailto:, tel:, http:// and https:// addresses only.
// Fails with "Not allowed to open url " + url.
Status check_opener_url(std::string_view url);

}  // namespace lumvane::shell

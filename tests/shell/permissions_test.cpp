/*
 * Tests check_access, which sorts a command name from a window (its label and whether it is local)
 * into a granted plug-in command, an app command or a refusal. It also covers the resolved table
 * of granted plug-in commands and the check on URLs the opener may open.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumvane::shell {
namespace {

using Kind = AccessDecision::Kind;

TEST(Permissions, AdmitsPluginCommandsOnlyAsTheMainWindowGrantAllows) {
  struct Case {
    const char* name;
    const char* label;
    bool local;
    Kind want;
  };
  // Only the local "main" window is granted anything. Plug-in commands outside the grant are
  // refused, while any name without the "plugin:" prefix counts as an app command, even an unknown
  // one.
  const Case cases[] = {
      {"plugin:window|toggle_maximize", "main", true, Kind::PluginCommand},
      {"plugin:window|minimize", "main", true, Kind::PluginCommand},
      {"plugin:window|close", "main", true, Kind::PluginCommand},
      {"plugin:window|start_dragging", "main", true, Kind::PluginCommand},
      {"plugin:window|internal_toggle_maximize", "main", true, Kind::PluginCommand},
      {"plugin:process|exit", "main", true, Kind::PluginCommand},
      {"plugin:menu|new", "main", true, Kind::PluginCommand},
      {"plugin:tray|new", "main", true, Kind::PluginCommand},
      {"plugin:path|resolve_directory", "main", true, Kind::PluginCommand},
      {"plugin:dialog|message", "main", true, Kind::PluginCommand},
      {"plugin:event|listen", "main", true, Kind::PluginCommand},
      {"plugin:sentry|is_enabled", "main", true, Kind::PluginCommand},
      {"list_albums", "main", true, Kind::AppCommand},
      {"no_such_command", "main", true, Kind::AppCommand},  // the dispatcher answers "not found"
      {"plugin:window|set_title", "main", true, Kind::Refused},
      {"plugin:window|show", "main", true, Kind::Refused},
      {"plugin:window|hide", "main", true, Kind::Refused},
      {"plugin:window|center", "main", true, Kind::Refused},
      {"plugin:window|unminimize", "main", true, Kind::Refused},
      {"plugin:opener|open_path", "main", true, Kind::Refused},
      {"plugin:window|close", "other", true, Kind::Refused},
      {"plugin:window|close", "main", false, Kind::Refused},
      {"list_albums", "main", false, Kind::Refused},
      {"plugin:window", "main", true, Kind::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.label + (c.local ? " (local)" : " (remote)"));
    AccessDecision d = check_access(c.name, {c.label, c.local});
    EXPECT_EQ(d.kind, c.want);
    if (c.want == Kind::Refused) {
      // Every refusal carries the same sentence with the command name in it.
      EXPECT_EQ(d.refusal, "Command " + std::string(c.name) + " not allowed by ACL");
    }
  }
}

TEST(Permissions, SplitsAGrantedNameIntoModuleAndCommand) {
  // The part between "plugin:" and '|' is the module; the rest is the command.
  AccessDecision d = check_access("plugin:store|get_store", {"main", true});
  EXPECT_EQ(d.module, "store");
  EXPECT_EQ(d.command, "get_store");
}

TEST(Permissions, GrantResolvesToTheDocumentedTableOfDistinctNames) {
  auto names = granted_plugin_commands();
  EXPECT_EQ(names.size(), 125u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // On a sorted list, adjacent_find finding nothing proves all 125 names are distinct.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (std::string_view name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.substr(0, 7), "plugin:");
    EXPECT_NE(name.find('|'), std::string_view::npos);
  }
}

TEST(Permissions, OpenerOpensWebMailAndPhoneAddressesOnly) {
  for (const char* url : {"https://lumvane.ai/help", "http://example.test", "mailto:me@example.test",
                          "tel:+441234"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(check_opener_url(url).is_ok());
  }
  // Local files, bare paths, script URLs, other schemes and the empty string are refused, each
  // with the URL in the message.
  for (const char* url : {"file:///etc/passwd", "/home/me/photo.jpg", "javascript:alert(1)", "ftp://x", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(check_opener_url(url).message(), std::string("Not allowed to open url ") + url);
  }
}

}  // namespace
}  // namespace lumvane::shell

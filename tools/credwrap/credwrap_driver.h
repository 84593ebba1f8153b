// credwrap's driver: command line, wrap key variable, env file, allow-list,
// the sealed settings text, and the run's messages and exit code.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::credwrap {

// Runs one invocation. `args` excludes the program name; `wrap_key_var` is
// LUMVANE_SECRETS_WRAP_KEY as read from the environment (none when unset).
// Writes the usage text or the report to `out`, one error line to `err`, and
// returns the exit code (0 or 1). No output shows a setting's value or the key.
int credwrap_main(const std::vector<std::string>& args, const std::optional<std::string>& wrap_key_var,
                  std::ostream& out, std::ostream& err);

// The env file's KEY=value map; a later assignment replaces an earlier one.
// Never fails: a line it cannot use is skipped.
std::map<std::string, std::string> parse_env_text(std::string_view text);

// The sealed settings text: one "KEY=value\n" line per allow-listed setting
// found, in the table's order, under its LUMVANE_ key. Empty when none is found.
std::string build_sealed_settings(const std::map<std::string, std::string>& env);

}  // namespace lumvane::credwrap

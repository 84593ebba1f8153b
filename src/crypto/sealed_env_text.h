// The text form of the sealed sign-in settings: KEY=value lines, shared by the
// sealing tool (reading its env file) and the program (reading what it opened).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumvane::crypto {

// The KEY=value pairs of `text`, in file order, duplicates kept. Lines end at
// a line feed; each line and each side of its first "=" is trimmed of Unicode
// white space; empty lines, "#" lines, lines without "=" and empty keys are
// skipped; the value loses every leading and trailing double quote, then every
// leading and trailing single quote. No escapes, no export prefix, no expansion.
std::vector<std::pair<std::string, std::string>> parse_env_lines(std::string_view text);

}  // namespace lumvane::crypto

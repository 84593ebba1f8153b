// Loads KEY=value env files into the process environment at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumvane::base {

struct EnvFileParse {
  std::vector<std::pair<std::string, std::string>> vars;
  bool stopped_at_bad_line = false;
};

// Parses env-file text: one NAME=value a line, optional "export ", blank and
// "#" lines skipped, single- or double-quoted values, a leading UTF-8 BOM
// skipped. Parsing stops at the first line it cannot read; the variables
// before it are kept.
EnvFileParse parse_env_text(std::string_view text);

// Sets each variable of the file that the environment does not already hold
// (a value that is not valid UTF-8 counts as absent). A missing file, a
// directory of that name or an unreadable file is skipped silently.
// REQUIRES: no other thread is running (it writes the environment).
void load_env_file(const std::filesystem::path& path);

// "../.env", then ".env", relative to the working directory.
void load_env_files();

// The variable's value trimmed of Unicode white space; none when it is unset,
// not valid UTF-8, or blank.
std::optional<std::string> env_setting(const char* name);

}  // namespace lumvane::base

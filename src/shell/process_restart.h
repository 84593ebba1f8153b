// The process plug-in's restart: the program shuts down, then replaces
// itself with the installed program (after an update, the new version)
// under the arguments and environment it was started with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace lumvane::shell {

// How the program was started.
struct LaunchRecord {
  std::vector<std::string> arguments;    // after the program's name
  std::vector<std::string> environment;  // "NAME=value", as it was before the program changed it
};

// Copies the arguments and `envp`. REQUIRES: called from main before the
// environment changes.
LaunchRecord record_launch(int argc, char** argv, char** envp);

// Replaces this process with `program` (as its argv[0]), the launch's
// arguments and environment, and no blocked signals. Returns only on
// failure, with the system's text.
Error exec_program(const std::filesystem::path& program, const LaunchRecord& launch);

}  // namespace lumvane::shell

// Running outside tools beside a benchmark: whether one is installed, and
// starting and waiting for several at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumvane::bench {

// Whether an executable named `tool` is on PATH.
bool on_path(const char* tool);

// Starts args[0] found on PATH with stderr to /dev/null (and stdout too when
// quiet); -1 when it cannot start.
pid_t spawn(std::vector<std::string> args, bool quiet_stdout = false);

// Waits for every child; true when all exited with status 0.
bool wait_all(const std::vector<pid_t>& children);

// Splits files over `processes` command lines of `command` followed by a share
// of the files, runs them at once and waits for all; true when all succeeded.
bool run_split(const std::vector<std::string>& command, const std::vector<std::string>& files, int processes,
               bool quiet_stdout = false);

}  // namespace lumvane::bench

/*
 * Finds executables on PATH and runs several child processes at once with posix_spawnp, with
 * stderr sent to /dev/null. run_split deals the files round-robin over a number of command lines
 * and spawns each one. wait_all then reaps every child and reports whether each exited with status
 * 0.
 */
#include "child_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace lumvane::bench {

namespace fs = std::filesystem;

bool on_path(const char* tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  // Walks each colon-separated entry; `<=` lets a trailing empty entry be checked, and an empty
  // entry yields a bare name relative to the current directory.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((fs::path(dirs.substr(start, end - start)) / tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

pid_t spawn(std::vector<std::string> args, bool quiet_stdout) {
  std::vector<char*> argv;
  // args is taken by value, so argv can point into strings this call owns while the child starts.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (quiet_stdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 when the spawn fails, which wait_all counts as a failure.
  return rc == 0 ? pid : -1;
}

bool wait_all(const std::vector<pid_t>& children) {
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    // Keeps waiting on the remaining children after a failure, so each started child is reaped.
    ok &= pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

bool run_split(const std::vector<std::string>& command, const std::vector<std::string>& files, int processes,
               bool quiet_stdout) {
  std::vector<pid_t> children;
  for (int w = 0; w < processes; ++w) {
    std::vector<std::string> args = command;
    // Round-robin: with 5 files and 2 processes, process 0 gets files 0, 2, 4 and process 1 gets
    // 1, 3; with more processes than files, the extra processes run the command with no files.
    for (std::size_t i = w; i < files.size(); i += processes) args.push_back(files[i]);
    children.push_back(spawn(args, quiet_stdout));
  }
  return wait_all(children);
}

}  // namespace lumvane::bench

/*
 * Supplies the Linux implementations of the ports and builds one LightroomSystem for the whole
 * process. The link opener and the process launcher both pass a scrubbed copy of environ to
 * posix_spawn. linux_lightroom_system builds all ports together in one static object on first
 * call.
 */
#include "export/lightroom/linux_lightroom.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "base/child_environment.h"
#include "base/file_io.h"
#include "base/no_destructor.h"
#include "base/private_temp.h"
#include "export/lightroom/lightroom_plugin.h"
#include "export/lightroom/proc_process_control.h"

extern char** environ;

namespace lumvane::exporting::lightroom {

namespace fs = std::filesystem;

Result<int> SpawnShellOpener::open_link(const std::string& link) {
  std::string program = handler_;
  std::string argument = link;
  // posix_spawnp takes non-const char pointers, so argv points into local copies, ending with the
  // required null.
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  std::vector<std::string> env = base::child_environment(environ);
  std::vector<char*> envp = base::environment_pointers(env);
  pid_t pid = 0;
  // The p variant searches PATH for the handler. Failure comes back as the return value, not
  // through errno.
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) return base::io_error(rc);
  int status = 0;
  // Retries when a signal interrupts the wait, so EINTR is not taken for a failed handler.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::io_error(errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A handler killed by a signal reports 128 plus its number, as shells do; SIGKILL (9) gives 137.
  // Any other status gives 128.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void SystemClock::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::int64_t SystemClock::unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives 0 rather than a negative count.
  return secs < 0 ? 0 : secs;
}

std::vector<fs::path> installed_plugin_candidates() {
  std::optional<fs::path> source_tree;
#ifdef LUMVANE_PLUGIN_SOURCE_TREE
  source_tree = fs::path(LUMVANE_PLUGIN_SOURCE_TREE);
#endif
  std::optional<fs::path> executable;
  std::error_code ec;
  // The link names the running executable. If it cannot be read, only the source-tree candidate
  // remains, when one is built in.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) executable = std::move(self);
  return bundled_plugin_candidates(source_tree, executable);
}

LightroomSystem& linux_lightroom_system() {
  struct Parts {
    LinuxLightroomHost host;
    SpawnShellOpener opener;
    ProcProcessControl processes;
    SystemClock clock;
    // Declared last, so the four ports are constructed before system takes references to them.
    LightroomSystem system;
    Parts()
        : system(host, opener, processes, clock, base::system_temp_folder(), installed_plugin_candidates()) {}
  };
  // Built on the first call; function-local static initialisation is thread-safe.
  static base::NoDestructor<Parts> parts;
  return parts->system;
}

}  // namespace lumvane::exporting::lightroom

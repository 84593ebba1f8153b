/*
 * Launches xdg-open directly through posix_spawnp, with a PATH search, and leaves reaping the
 * child to a GLib child watch rather than waiting for it.
 */
#include "shell/opener.h"

#include <glib.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace lumvane::shell {

Status open_in_system_browser(const std::string& url) {
  std::string program = "xdg-open";
  // The argv strings are borrowed from program and url, which outlive the spawn call; posix_spawnp
  // takes non-const char pointers, hence the cast.
  std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error{std::string("failed to run xdg-open: ") + std::strerror(rc)};
  // The watch runs on the main loop once the child exits, so this call never blocks on xdg-open.
  g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return Status::ok();
}

}  // namespace lumvane::shell

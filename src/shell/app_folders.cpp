/*
 * Resolves the data folder on Linux. An absolute XDG_DATA_HOME wins, otherwise HOME/.local/share
 * is used, and the build identifier is appended.
 */
#include "shell/app_folders.h"

#include <cstdlib>
#include <string>

namespace lumvane::shell {

Result<std::filesystem::path> user_data_root() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    std::filesystem::path p(xdg);
    // A relative or empty XDG_DATA_HOME is ignored and HOME is used instead.
    if (p.is_absolute()) return p;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return Error{"unknown path"};
  return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> resolve_app_data_dir() {
  auto root = user_data_root();
  if (!root) return root.error();
  return *root / LUMVANE_IDENTIFIER;
}

}  // namespace lumvane::shell

/*
 * Checks whether the running program sits in a version folder next to a "current" link, and picks
 * what a restart runs: the link's program inside a layout, else the program itself. Each layout
 * failure is the shared refusal text followed by its reason.
 */
#include "shell/install_layout.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/file_io.h"
#include "shell/app_context.h"

namespace lumvane::shell {

namespace fs = std::filesystem;

namespace {

Error cannot_update(const std::string& reason) { return Error{std::string(kCannotUpdateInPlaceText) + " " + reason}; }

}  // namespace

bool is_version_folder_name(const std::string& name) {
  // parse_semantic_version reports a bad name only by throwing invalid_argument; any other
  // exception propagates.
  try {
    (void)parse_semantic_version(name);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

Result<InstallLayout> find_install_layout(const fs::path& program) {
  const fs::path version_dir = program.parent_path();
  if (program.filename() != kProgramFileName || !is_version_folder_name(version_dir.filename().string()))
    return cannot_update("It does not run from the version folder of an installation (" + program.string() + ").");
  // Both paths derive from the program's location: /opt/p/lib/lumvane/0.2.5/lumvaneai gives
  // /opt/p/lib/lumvane and /opt/p/lib/lumvane/current.
  InstallLayout layout{version_dir.parent_path(), version_dir.parent_path() / kCurrentLinkName};
  std::error_code ec;
  // symlink_status inspects the link itself, so a dangling link still passes here; its target is
  // not checked.
  fs::file_status link = fs::symlink_status(layout.current_link, ec);
  if (ec || !fs::exists(link))
    return cannot_update("Its link " + layout.current_link.string() + " is missing: " +
                         base::io_error(ec ? ec.value() : ENOENT).message);
  if (!fs::is_symlink(link)) return cannot_update(layout.current_link.string() + " is not a symbolic link.");
  return layout;
}

Result<fs::path> running_program_path() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::io_error(ec.value());
  return program;
}

Result<fs::path> restart_program_for(const fs::path& program) {
  fs::path target = program;
  // Any layout failure is ignored, and the program's own path is used instead.
  if (auto layout = find_install_layout(program)) target = layout->current_link / kProgramFileName;
  // access checks execute permission through links; the regular-file check after it rejects a
  // directory, which can also pass X_OK.
  if (::access(target.c_str(), X_OK) != 0)
    return Error{"cannot restart with " + target.string() + ": " + base::io_error(errno).message};
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) return Error{"cannot restart with " + target.string() + ": not a file"};
  return target;
}

}  // namespace lumvane::shell

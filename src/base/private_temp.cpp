/*
 * Finds or makes a per-user folder under the system temporary folder and checks it before use.
 * mkdir tolerates an existing entry, then lstat confirms it is a real folder owned by the
 * effective user, and its mode is tightened to 0700. The remaining functions choose the system
 * folder or make a new private one.
 */
#include "base/private_temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/file_io.h"

namespace lumvane::base {

namespace fs = std::filesystem;

Result<fs::path> private_temp_folder(const fs::path& system_temp) {
  const fs::path folder = system_temp / (std::string(LUMVANE_IDENTIFIER) + "-" + std::to_string(::geteuid()));
  // EEXIST is allowed here; the lstat checks below decide whether the existing entry may be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return io_error(errno);
  // Another user may have made it first, or left a link there: take only
  // our own real folder.
  struct stat st {};
  // lstat, unlike stat, reports a symbolic link as a link, so the next check refuses it.
  if (::lstat(folder.c_str(), &st) != 0) return io_error(errno);
  if (!S_ISDIR(st.st_mode)) return Error{folder.string() + " is not a folder"};
  if (st.st_uid != ::geteuid()) return Error{folder.string() + " belongs to another user"};
  // Clears any group or other bits: 0755 becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return io_error(errno);
  return folder;
}

Result<fs::path> private_temp_folder() {
  std::error_code ec;
  fs::path system_temp = fs::temp_directory_path(ec);
  if (ec) return io_error(ec.value());
  return private_temp_folder(system_temp);
}

fs::path system_temp_folder() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // Falls back to /tmp when temp_directory_path reports an error.
  return ec ? fs::path("/tmp") : temp;
}

Status create_private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return io_error(errno);
  return Status::ok();
}

}  // namespace lumvane::base

/*
 * Writes bytes to a derived file without ever exposing a partial one. It creates any missing
 * parent folders, writes a sibling temporary file through a raw descriptor, then renames that file
 * over the target. Every failure path after the temporary file is created removes it.
 */
#include "thumbnails/derived_file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace lumvane::thumbnails {

Status write_derived_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return base::io_error(ec.value());
    if (!std::filesystem::is_directory(path.parent_path(), ec)) return base::io_error(ENOTDIR);
  }
  std::filesystem::path tmp = path;
  // For "p/a.jpg" and for "p/a" alike the temporary file is "p/a.jpg.tmp".
  tmp.replace_extension("jpg.tmp");
  {
    base::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return base::io_error(errno);
    Status written = base::write_all(fd.get(), bytes);
    // The close result is checked too, so a failed close counts as a failed write and the
    // temporary file is dropped.
    if (written) written = fd.close();
    if (!written) {
      std::filesystem::remove(tmp, ec);
      return written;
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (!ec) return Status::ok();
  // Never written in place: a reader must not meet half a file.
  std::filesystem::remove(path, ec);
  std::filesystem::rename(tmp, path, ec);
  if (!ec) return Status::ok();
  // The error is saved first because the cleanup below reuses ec.
  const int err = ec.value();
  std::filesystem::remove(tmp, ec);
  return base::io_error(err);
}

}  // namespace lumvane::thumbnails

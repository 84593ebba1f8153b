#include "cull/xmp/sidecar_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "cull/xmp/sidecar_paths.h"
#include "cull/xmp/sidecar_writer.h"

namespace lumvane::cull {
namespace {

// Streams `source` into a synced temporary file beside `destination` and
// renames it into place; the temporary file never outlives a failure.
Status copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto file = base::open_regular_file(source);
  if (!file) return file.error();
  const base::UniqueFd& in = file->fd;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return base::io_error(errno);

  return base::replace_file_atomically(destination, st.st_mode & 0777, [&in](int out) -> Status {
    char buffer[1 << 16];
    while (true) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::io_error(errno);
      if (n == 0) return Status::ok();
      if (Status s = base::write_all(out, std::string_view(buffer, static_cast<std::size_t>(n))); !s) return s;
    }
  });
}

}  // namespace

Status copy_original_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::error_code ec;
  if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path(), ec);
  if (ec) return base::io_error(ec.value());
  if (Status s = copy_file_atomically(source, destination); !s) return Error{"Failed to copy original: " + s.message()};
  return Status::ok();
}

Status copy_sidecar_to_export(const std::filesystem::path& source_photo,
                              const std::filesystem::path& destination_photo) {
  if (Status s = copy_original_file(source_photo, destination_photo); !s) return s;
  const std::optional<std::filesystem::path> sidecar = find_existing_sidecar(source_photo);
  if (!sidecar) return Status::ok();
  const std::filesystem::path target = sidecar_path_for(destination_photo);
  SidecarPathLock lock(target);
  if (Status s = copy_file_atomically(*sidecar, target); !s) return Error{"Failed to copy XMP sidecar: " + s.message()};
  return Status::ok();
}

}  // namespace lumvane::cull

/*
 * Serves the uploader's size and byte-range reads. Both go through readable_file, which asks the
 * upload area whether the page may read the path and then requires a regular file, so a refused
 * path and a missing one get the same "file not found" text. read_local_file_chunk checks the
 * length limit and then the range against the size from that same stat. It then opens, seeks and
 * reads in a loop until the whole range is filled.
 */
#include "export/local_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"

namespace lumvane::exporting {

namespace {

// A regular file the page may read; its size through `size`.
bool readable_file(const UploadArea& area, const std::string& path, struct stat& st) {
  // may_read runs first, so stat never touches a path the area refuses; stat follows links, so the
  // type and size are those of the target.
  return area.may_read(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<std::uint64_t> stat_local_file(const UploadArea& area, const std::string& path) {
  struct stat st {};
  if (!readable_file(area, path, st)) return Error{"stat_local_file: file not found: " + path};
  return static_cast<std::uint64_t>(st.st_size);
}

Result<std::string> read_local_file_chunk(const UploadArea& area, const std::string& path, std::uint64_t offset,
                                          std::uint64_t length) {
  const std::string prefix = "read_local_file_chunk: ";
  // Returns before any check, so even a refused or missing path gets an empty string for length 0.
  if (length == 0) return std::string();
  if (length > kMaxLocalChunkBytes) {
    return Error{prefix + "length " + std::to_string(length) + " exceeds max " + std::to_string(kMaxLocalChunkBytes)};
  }
  struct stat st {};
  if (!readable_file(area, path, st)) return Error{prefix + "file not found: " + path};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t end = 0;
  // Without this check, offset 2^64-10 with length 20 would wrap to 9 and pass the size check
  // below.
  if (__builtin_add_overflow(offset, length, &end)) return Error{prefix + "offset+length overflow for " + path};
  // end may equal size: offset 10 and length 5 on a 15-byte file reads bytes 10 to 14.
  if (end > size) {
    return Error{prefix + "range " + std::to_string(offset) + ".." + std::to_string(end) + " exceeds file size " +
                 std::to_string(size) + " for " + path};
  }
  // The size comes from the earlier stat; if the file shrinks before reading, the zero-byte read
  // below reports an unexpected end instead of returning a short buffer.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{prefix + "open failed for " + path + ": " + base::io_error(errno).message};
  if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Error{prefix + "seek failed for " + path + ": " + base::io_error(errno).message};
  }
  // length is at most 16 MiB here, so it fits size_t.
  std::string buffer(static_cast<std::size_t>(length), '\0');
  std::size_t used = 0;
  while (used < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + used, buffer.size() - used);
    // A read cut short by a signal is retried without moving forward.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{prefix + "read failed for " + path + ": " + base::io_error(errno).message};
    if (n == 0) return Error{prefix + "read failed for " + path + ": " + base::unexpected_eof_error().message};
    used += static_cast<std::size_t>(n);
  }
  return buffer;
}

}  // namespace lumvane::exporting

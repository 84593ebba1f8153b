/*
 * POSIX file helpers returning Status or Result: a move-only descriptor owner, whole-file reads, a
 * non-blocking open that accepts only regular files, and atomic replacement. The atomic writers
 * and the copy all go through replace_file_atomically, which fills a hidden temporary beside the
 * target, optionally fsyncs it, closes it and renames it over the target; a guard unlinks the
 * temporary on any earlier return.
 */
#include "base/file_io.h"

#include "base/fd_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/env_files.h"
#include "base/utf8.h"

namespace lumvane::base {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// The self check keeps a self-move from closing the descriptor it would then keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Status UniqueFd::close() {
  // The field is cleared before ::close, so the destructor never closes the number again, even
  // when close reports an error.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return io_error(errno);
  return Status::ok();
}

Status write_all(int fd, std::string_view bytes) {
  if (!write_all_to_fd(fd, bytes.data(), bytes.size())) return io_error(errno);
  return Status::ok();
}

Error io_error(int err) {
  return Error{std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"};
}

Error unexpected_eof_error() { return Error{"unexpected end of file"}; }

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return io_error(errno);
  // Read straight into a buffer of the file's size (plus a byte to see the
  // end), growing it only for a file that grows or reports no size.
  struct stat st {};
  std::size_t expected = 0;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<std::size_t>(st.st_size);
  }
  // The extra byte lets the final read return 0 without a resize: a 100-byte file gets a 101-byte
  // buffer, reads 100, then 0, and is cut back to 100.
  std::string out(expected + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    // Growth happens only when the file is larger than fstat said or reported no size: a 1-byte
    // starting buffer grows to 65538.
    if (used == out.size()) out.resize(out.size() * 2 + 65536);
    ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    if (n == 0) {
      out.resize(used);
      return out;
    }
    used += static_cast<std::size_t>(n);
  }
}

// A path naming this open descriptor through Linux's /proc file system, for code that needs a name
// rather than a descriptor.
std::string RegularFile::name_of_descriptor() const { return "/proc/self/fd/" + std::to_string(fd.get()); }

std::string not_regular_file_text(mode_t mode) {
  const char* kind = S_ISFIFO(mode)                    ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISDIR(mode)                  ? "a folder"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "not a file";
  return std::string("not a regular file (") + kind + ")";
}

Result<RegularFile> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer forever.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return io_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error(errno);
  if (!S_ISREG(st.st_mode)) return Error{not_regular_file_text(st.st_mode)};
  // Reads of a regular file never block anyway; the flag is only dropped so
  // libraries that check it see an ordinary descriptor.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  // size is the size seen at open time; read_all and read_regular_file rely on it.
  return RegularFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::string file_too_large_text(std::uint64_t size, std::uint64_t max_bytes) {
  return "file too large to read whole: " + std::to_string(size) + " bytes (limit " + std::to_string(max_bytes) + ")";
}

Result<std::string> read_all(const RegularFile& file) {
  std::string out(static_cast<std::size_t>(file.size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(file.fd.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    // Reads at most the size seen at open, so bytes appended later are not read.
    if (n == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto file = open_regular_file(path);
  if (!file) return file.error();
  // The limit is checked against the size from fstat before any byte is read.
  if (file->size > max_bytes) return Error{file_too_large_text(file->size, max_bytes)};
  return read_all(*file);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes && !is_valid_utf8(*bytes)) return Error{"file is not valid UTF-8"};
  return bytes;
}

Status write_private_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes, 0600);
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                             FileSync sync) {
  return replace_file_atomically(path, mode, [bytes](int fd) { return write_all(fd, bytes); }, sync);
}

Status replace_file_atomically(const std::filesystem::path& path, mode_t mode,
                               const std::function<Status(int fd)>& fill, FileSync sync) {
  // The temporary sits in the target's directory so the rename stays on one file system, where it
  // replaces the target atomically; e.g. /d/a.json uses /d/.a.json.XXXXXX.
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file exclusively with mode 0600.
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.get() < 0) return io_error(errno);
  struct TempGuard {
    std::string path;
    bool renamed = false;
    ~TempGuard() {
      if (!renamed) ::unlink(path.c_str());
    }
  } guard{tmpl};
  // mkostemp already gives 0600, so fchmod runs only for other modes.
  if (mode != 0600 && ::fchmod(fd.get(), mode) != 0) return io_error(errno);
  if (auto s = fill(fd.get()); !s) return s;
  if (sync == FileSync::kDurable && ::fsync(fd.get()) != 0) return io_error(errno);
  // The close result is checked before renaming, since a failed close can mean the data did not
  // reach the file.
  if (auto s = fd.close(); !s) return s;
  // Rename last: a reader never sees half a file.
  if (std::rename(tmpl.c_str(), path.c_str()) != 0) return io_error(errno);
  guard.renamed = true;
  return Status::ok();
}

Status copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // The source may be a photo or a sidecar: never wait on a FIFO.
  auto file = open_regular_file(source);
  if (!file) return file.error();
  const UniqueFd& in = file->fd;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return io_error(errno);

  // The copy keeps the source's permission bits and streams it in 64 KiB blocks from the
  // descriptor opened above.
  return replace_file_atomically(destination, st.st_mode & 0777, [&in](int out) -> Status {
    char buffer[1 << 16];
    while (true) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return io_error(errno);
      if (n == 0) return Status::ok();
      if (Status s = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n))); !s) return s;
    }
  });
}

}  // namespace lumvane::base

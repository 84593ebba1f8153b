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

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Status UniqueFd::close() {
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
  std::string out(expected + 1, '\0');
  std::size_t used = 0;
  for (;;) {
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
  if (mode != 0600 && ::fchmod(fd.get(), mode) != 0) return io_error(errno);
  if (auto s = fill(fd.get()); !s) return s;
  if (sync == FileSync::kDurable && ::fsync(fd.get()) != 0) return io_error(errno);
  if (auto s = fd.close(); !s) return s;
  // Rename last: a reader never sees half a file.
  if (std::rename(tmpl.c_str(), path.c_str()) != 0) return io_error(errno);
  guard.renamed = true;
  return Status::ok();
}

Status copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& destination) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return io_error(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return io_error(errno);
  if (S_ISDIR(st.st_mode)) return io_error(EISDIR);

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

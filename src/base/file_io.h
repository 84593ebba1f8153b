// Whole-file reads and owner-only atomic writes, with the system's I/O error texts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumvane::base {

// Owns a file descriptor and closes it.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int get() const { return fd_; }
  // Closes now and reports the close's own error, which may carry a failed write.
  Status close();

 private:
  int fd_;
};

// A file from outside (an album's photo, a sidecar) opened for reading.
struct RegularFile {
  UniqueFd fd{-1};
  std::uint64_t size = 0;

  // A name of this very file for libraries that open by name: it stays this
  // file whatever the path names meanwhile. Valid while `fd` is open.
  std::string name_of_descriptor() const;
};

// Opens `path` (following links) without ever blocking: a FIFO or a device
// named like a photo is refused, checked with fstat on the opened descriptor,
// so nothing can swap the file between check and use. Errors: the I/O error
// of the open, or not_regular_file_text.
Result<RegularFile> open_regular_file(const std::filesystem::path& path);

// "not a regular file (a FIFO)", "... (a device)", "... (a folder)", ...
std::string not_regular_file_text(mode_t mode);

// The whole regular file, refused without reading it when it is larger than
// `max_bytes` (file_too_large_text); never reads more than that even if the
// file grows meanwhile.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// "file too large to read whole: N bytes (limit M)".
std::string file_too_large_text(std::uint64_t size, std::uint64_t max_bytes);

// Reads all of `file` (at most file.size bytes) into memory.
Result<std::string> read_all(const RegularFile& file);

// Writes every byte, retrying short writes; the I/O error otherwise.
Status write_all(int fd, std::string_view bytes);

// The system's description of errno `err`, then " (os error N)".
Error io_error(int err);

// The text for a read that ended before the bytes it needed.
Error unexpected_eof_error();

// The whole file as bytes; the I/O error of the open or a read otherwise
// (a folder gives "Is a directory").
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// As read_file_bytes, and content that is not UTF-8 is an error too.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Writes `bytes` to a fresh owner-only (0600) file in the target's folder and
// renames it over `path`, so the result is never half written and never keeps
// the looser mode of a file it replaces. The folder must exist.
Status write_private_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Whether an atomic write waits for its bytes to reach the disk before the
// rename. Either way no reader meets half a file; kCacheOnly files (exports,
// which their originals can make again) may be lost whole in a power cut.
enum class FileSync { kDurable, kCacheOnly };

// As write_private_file_atomically, with the file given `mode` (for files
// that hold nothing secret and that others may read).
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                             FileSync sync = FileSync::kDurable);

// Lets `fill` write a fresh file in the target's folder, gives it `mode`,
// syncs it (unless kCacheOnly) and renames it over `path`; the temporary file
// never outlives a failure. The folder must exist.
Status replace_file_atomically(const std::filesystem::path& path, mode_t mode,
                               const std::function<Status(int fd)>& fill, FileSync sync = FileSync::kDurable);

// Streams `source` into a synced temporary file beside `destination`, with
// the source's permission bits, and renames it into place; the temporary
// file never outlives a failure. The folder must exist.
Status copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace lumvane::base

/*
 * Replaces a file's contents so that readers see either the old file or the whole new one.
 * temporary_path_for builds a unique name beside the target. replace_file creates any missing
 * folders, then opens that temporary file exclusively, trying new names while the name is taken.
 * It writes the bytes, flushes them to disk when asked, closes the file and renames it over the
 * target. Each failure returns a ReplaceFailure that names its step, and a local guard deletes the
 * temporary file on every early return once it exists.
 */
#include "manual_edit/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/file_io.h"
#include "base/utf8.h"

namespace lumvane::manual_edit {
namespace {

namespace fs = std::filesystem;

// Temporary names differ by the nanosecond; a clash with a file that is
// already there (another writer, or something planted) just takes a new name.
constexpr int kTemporaryNameAttempts = 8;

}  // namespace

fs::path temporary_path_for(const fs::path& path, std::string_view fallback_name) {
  std::string name = path.filename().native();
  // An empty or non-UTF-8 file name gives way to `fallback_name`, so the temporary name is always
  // readable text.
  if (name.empty() || !base::is_valid_utf8(name)) name = std::string(fallback_name);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // For example, "/d/x.jpg" in process 42 becomes "/d/x.jpg.42.<ns>.tmp". A path with no folder
  // gives a bare name, resolved against the current directory.
  return path.parent_path() / (name + "." + std::to_string(::getpid()) + "." + std::to_string(ns) + ".tmp");
}

std::optional<ReplaceFailure> replace_file(const fs::path& path, std::string_view bytes, Durability durability,
                                           std::string_view fallback_name) {
  const fs::path folder = path.parent_path();
  // An empty parent means the target sits in the current directory, so there is nothing to create.
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ReplaceFailure{"create_dir_all " + folder.string(), base::io_error(ec.value())};
  }

  fs::path temporary;
  int fd = -1;
  int open_error = 0;
  // The loop ends on success, on any error other than EEXIST, or after kTemporaryNameAttempts
  // names. `open_error` then holds the errno of the last try.
  for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
    temporary = temporary_path_for(path, fallback_name);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    open_error = errno;
    if (fd < 0 && open_error != EEXIST) break;
  }
  // The step names the last temporary path tried, which never came into existence.
  if (fd < 0) return ReplaceFailure{"write " + temporary.string(), base::io_error(open_error)};
  base::UniqueFd file(fd);
  // The guard holds a reference to `temporary`, which is declared earlier and so outlives it.
  struct TemporaryGuard {
    const fs::path& path;
    bool renamed = false;
    ~TemporaryGuard() {
      if (!renamed) ::unlink(path.c_str());
    }
  } guard{temporary};

  Status written = base::write_all(file.get(), bytes);
  // The flush runs only for synced writes whose bytes all went out, and errno is read at once.
  if (written && durability == Durability::kSynced && ::fsync(file.get()) != 0) written = base::io_error(errno);
  // A failure to close also counts as a failed write, so the rename never publishes a file whose
  // close reported an error.
  if (written) written = file.close();
  if (!written) return ReplaceFailure{"write " + temporary.string(), written.error()};

  // The old file stays until this rename replaces it in one step.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // errno is copied before the string building below can overwrite it.
    const int err = errno;
    return ReplaceFailure{"rename " + temporary.string() + " -> " + path.string(), base::io_error(err)};
  }
  // Set only after a successful rename, so the guard deletes nothing on success.
  guard.renamed = true;
  return std::nullopt;
}

}  // namespace lumvane::manual_edit

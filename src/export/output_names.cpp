/*
 * Chooses export names stem.ext, stem_1.ext, stem_2.ext and so on in a folder. output_file_path
 * only checks the file system. reserve_output_path also checks a process-wide table under its
 * mutex and enters the chosen name, plus the sidecar name with kSidecar, until the ReservedOutput
 * is destroyed. claim_output_file skips names in that table and creates the file with O_EXCL, so
 * the name is also taken on disk. ClaimedOutput's destructor unlinks that file unless keep() was
 * called. None of the three searches has an upper bound on n.
 */
#include "export/output_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <mutex>
#include <set>

#include "base/file_io.h"
#include "base/no_destructor.h"
#include "base/utf8.h"
#include "cull/xmp/sidecar_paths.h"

namespace lumvane::exporting {
namespace fs = std::filesystem;
namespace {

// An lstat: a dangling link still takes its name.
bool name_taken(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow links. After an error the name counts as free: the status
  // returned does not count as existing, and ec is checked as well.
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

fs::path candidate(const fs::path& folder, std::string_view stem, std::string_view ext, std::uint64_t n) {
  std::string name(stem);
  // n 0 gives the plain name: stem "IMG" and ext "jpg" yield IMG.jpg, then IMG_1.jpg, IMG_2.jpg.
  if (n > 0) name += "_" + std::to_string(n);
  name += ".";
  name += ext;
  return folder / name;
}

struct ReservationTable {
  std::mutex mu;
  std::set<std::string> names;  // Guarded by mu.
};

ReservationTable& reservations() {
  static base::NoDestructor<ReservationTable> table;  // an export may still run during exit
  return *table;
}

}  // namespace

std::string export_stem(const fs::path& photo) {
  const fs::path name = photo.filename();
  // "." and ".." have no usable stem, so they get the fallback as well.
  if (name.empty() || name == "." || name == "..") return "export";
  std::string stem = name.stem().native();
  if (stem.empty() || !base::is_valid_utf8(stem)) return "export";
  return stem;
}

std::string export_extension(ExportImageType type, const fs::path& photo) {
  switch (type) {
    case ExportImageType::kJpg: return "jpg";
    case ExportImageType::kTif: return "tif";
    case ExportImageType::kPng: return "png";
    case ExportImageType::kJxl: return "jxl";
    case ExportImageType::kAvif: return "avif";
    case ExportImageType::kDng: return "dng";
    case ExportImageType::kOriginal:
    case ExportImageType::kOriginalSettings: break;
  }
  std::string ext = photo.filename().extension().native();
  // The extension keeps its dot, so size 1 or less means none or a bare "."; "a.NEF" gives "NEF".
  if (ext.size() <= 1 || !base::is_valid_utf8(ext)) return "bin";
  return ext.substr(1);
}

fs::path output_file_path(const fs::path& folder, std::string_view stem, std::string_view ext) {
  for (std::uint64_t n = 0;; ++n) {
    fs::path p = candidate(folder, stem, ext, n);
    if (!name_taken(p)) return p;
  }
}

ReservedOutput::ReservedOutput(ReservedOutput&& other) noexcept
    : path_(std::move(other.path_)), held_(std::move(other.held_)) {
  // A moved-from vector is left in an unspecified state; clearing it keeps its destructor from
  // erasing names the new object now holds.
  other.held_.clear();
}

ReservedOutput::~ReservedOutput() {
  if (held_.empty()) return;
  ReservationTable& table = reservations();
  std::lock_guard lock(table.mu);
  // Erases every name this reservation entered, the sidecar name included.
  for (const std::string& name : held_) table.names.erase(name);
}

ReservedOutput reserve_output_path(const fs::path& folder, std::string_view stem, std::string_view ext,
                                   SidecarCompanion companion) {
  ReservationTable& table = reservations();
  std::lock_guard lock(table.mu);
  for (std::uint64_t n = 0;; ++n) {
    fs::path p = candidate(folder, stem, ext, n);
    std::vector<std::string> held = {p.native()};
    if (companion == SidecarCompanion::kSidecar) held.push_back(cull::sidecar_path_for(p).native());
    bool free = true;
    for (const std::string& name : held) {
      // A name is free only when it is in neither the table nor the file system; with kSidecar
      // both names must pass.
      if (table.names.contains(name) || name_taken(name)) {
        free = false;
        break;
      }
    }
    if (!free) continue;
    // Insertion happens under the same lock as the check, so two threads cannot pick the same
    // name.
    table.names.insert(held.begin(), held.end());
    return ReservedOutput(std::move(p), std::move(held));
  }
}

ClaimedOutput::ClaimedOutput(ClaimedOutput&& other) noexcept
    : path_(std::move(other.path_)), device_(other.device_), inode_(other.inode_), kept_(other.kept_) {
  // Marking the moved-from object as kept stops its destructor from unlinking the file the new
  // object now owns.
  other.kept_ = true;
}

ClaimedOutput::~ClaimedOutput() {
  if (kept_) return;
  // Only the file made here: never one that has taken its place since.
  struct stat st {};
  // Comparing device and inode means a file that has replaced this one at the path is left alone.
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
}

Result<ClaimedOutput> claim_output_file(const fs::path& folder, std::string_view stem, std::string_view ext) {
  ReservationTable& table = reservations();
  std::lock_guard lock(table.mu);
  for (std::uint64_t n = 0;; ++n) {
    fs::path p = candidate(folder, stem, ext, n);
    // Names reserved by reserve_output_path are skipped without touching the disk.
    if (table.names.contains(p.native())) continue;
    // O_CREAT with O_EXCL fails with EEXIST when anything, a dangling link included, has this
    // name, and EEXIST moves on to the next n. Any other error is returned.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return base::io_error(errno);
    }
    // The descriptor is closed on return; only the device and inode are kept, for the destructor's
    // check.
    base::UniqueFd file(fd);
    struct stat st {};
    // Without fstat the identity is unknown, so the new file is unlinked before the error is
    // returned.
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::unlink(p.c_str());
      return base::io_error(err);
    }
    return ClaimedOutput(std::move(p), st.st_dev, st.st_ino);
  }
}

}  // namespace lumvane::exporting

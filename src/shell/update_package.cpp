/*
 * Unpacks a zip update package into a folder in two passes. The first pass, plan_entries, checks
 * every entry's name, type and mode and requires a top-level program file, so a bad archive is
 * refused before anything is written. The second pass creates each planned entry under the folder,
 * making parent folders as it goes. Each file is created exclusively without following links,
 * filled in fixed-size chunks, and then given its planned mode.
 */
#include "shell/update_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/zip_archive.h"
#include "shell/install_layout.h"

namespace lumvane::shell {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kDefaultFileMode = 0644;
constexpr std::size_t kCopyChunkBytes = 128 * 1024;

// One checked entry: its index in the archive, a relative path joined from the checked name parts,
// whether it is a folder, and the file mode to apply.
struct PlannedEntry {
  zip_uint64_t index = 0;
  fs::path relative;
  bool is_folder = false;
  mode_t mode = kDefaultFileMode;
};

Error refused(const std::string& name, const std::string& why) {
  return Error{"update package entry \"" + name + "\" " + why};
}

// Every entry checked and planned, or the first refusal.
Result<std::vector<PlannedEntry>> plan_entries(zip_t* archive) {
  std::vector<PlannedEntry> plan;
  bool has_program = false;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // The raw flag returns the stored name bytes without any encoding conversion, so the safety
    // check sees exactly what is stored.
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!raw_name) return base::zip_archive_error(archive);
    const std::string name = raw_name;
    auto safe = base::safe_zip_entry_name(name);
    if (!safe) return refused(name, "is not a relative name inside the package");
    PlannedEntry entry{index, {}, safe->is_folder, kDefaultFileMode};
    for (const std::string& part : safe->parts) entry.relative /= part;
    if (auto mode = base::zip_entry_unix_mode(archive, index)) {
      // A directory type marks the entry as a folder even when its name does not. A type of 0 is
      // taken as a plain file, and any other type is refused.
      const mode_t type = *mode & S_IFMT;
      if (type == S_IFDIR) entry.is_folder = true;
      else if (type != S_IFREG && type != 0) return refused(name, "is neither a file nor a folder");
      // Only the low permission bits are kept, so for example 0104755 becomes 0755. When all of
      // 07777 is zero, the mode stays 0644.
      if (!entry.is_folder && (*mode & 07777) != 0) entry.mode = *mode & 0777;
    }
    // Only a file of that name at the top level counts; a folder of that name, or a copy nested
    // deeper, does not.
    if (!entry.is_folder && safe->parts.size() == 1 && safe->parts.front() == kProgramFileName) has_program = true;
    plan.push_back(std::move(entry));
  }
  if (!has_program) return Error{std::string("the update package has no top-level ") + kProgramFileName};
  return plan;
}

Status make_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return base::io_error(ec.value());
  return Status::ok();
}

Status write_entry(zip_t* archive, const PlannedEntry& entry, const fs::path& out) {
  base::ZipEntry source(zip_fopen_index(archive, entry.index, 0));
  if (!source) return base::zip_archive_error(archive);
  // O_EXCL and O_NOFOLLOW make an existing file or link at the path fail the entry instead of
  // being overwritten or followed, so a duplicate name fails on its second entry.
  base::UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return base::io_error(errno);
  std::string buffer(kCopyChunkBytes, '\0');
  for (;;) {
    zip_int64_t n = zip_fread(source.get(), buffer.data(), buffer.size());
    // zip_fread gives the number of bytes read, 0 at the end of the entry and a negative value on
    // error.
    if (n < 0) return Error{zip_file_strerror(source.get())};
    if (n == 0) break;
    if (Status s = base::write_all(fd.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))); !s)
      return s;
  }
  // The mode is set after the bytes, whatever the umask.
  if (::fchmod(fd.get(), entry.mode) != 0) return base::io_error(errno);
  // The result of closing is returned, so a failed close fails the entry.
  return fd.close();
}

}  // namespace

Status unpack_update_package(const fs::path& package, const fs::path& folder) {
  auto archive = base::open_zip_archive(package);
  if (!archive) return Error{"the update package is not a readable zip: " + archive.message()};
  auto plan = plan_entries(archive->get());
  if (!plan) return plan.error();
  for (const PlannedEntry& entry : *plan) {
    const fs::path out = folder / entry.relative;
    if (entry.is_folder) {
      if (Status s = make_folders(out); !s) return s;
      continue;
    }
    // Parent folders are made for every file, since the archive need not list its folders, or list
    // them before their files.
    if (Status s = make_folders(out.parent_path()); !s) return s;
    if (Status s = write_entry(archive->get(), entry, out); !s) return s;
  }
  return Status::ok();
}

}  // namespace lumvane::shell

// Reading zip archives with libzip: an owned archive and entry, the facts
// of one entry, and the name rule every unpacker of outside archives
// shares (relative, no empty, "." or ".." component, no drive letter).
#pragma once

#include <sys/types.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumvane::base {

struct ZipArchiveDeleter {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipEntryDeleter {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDeleter>;
using ZipEntry = std::unique_ptr<zip_file_t, ZipEntryDeleter>;

// Opens `path` read-only; libzip's text when it is no readable archive.
Result<ZipArchive> open_zip_archive(const std::filesystem::path& path);

// libzip's text for the archive's last error.
Error zip_archive_error(zip_t* archive);

struct ZipEntryName {
  std::vector<std::string> parts;  // the components, outermost first
  bool is_folder = false;          // the name ends with a separator
};

// The entry name's components when it is safe to unpack: split on '/' and
// '\', none empty, "." or "..", not absolute, no drive letter. None when refused.
std::optional<ZipEntryName> safe_zip_entry_name(std::string_view name);

// What the archive records of one entry's kind: the Unix mode bits when a
// Unix system wrote it (file type included), none otherwise.
std::optional<mode_t> zip_entry_unix_mode(zip_t* archive, zip_uint64_t index);

// True when a Unix system recorded the entry as a symbolic link.
bool is_symlink_zip_entry(zip_t* archive, zip_uint64_t index);

}  // namespace lumvane::base

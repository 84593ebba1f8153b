/*
 * Wraps libzip for read-only opening, turns its error codes into Error texts, and decides whether
 * an entry may be unpacked. Entry names are split into components and refused when they are
 * absolute or a component is empty, "." or "..". An entry's Unix mode is read from its external
 * attributes to spot symbolic links.
 */
#include "base/zip_archive.h"

#include <sys/stat.h>

namespace lumvane::base {

Result<ZipArchive> open_zip_archive(const std::filesystem::path& path) {
  int code = 0;
  ZipArchive archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (archive) return archive;
  zip_error_t error;
  // zip_open reports failure only as a numeric code; a zip_error_t is built from it to get the
  // text, then released once the text is copied.
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return Error{text};
}

Error zip_archive_error(zip_t* archive) { return Error{zip_strerror(archive)}; }

std::optional<ZipEntryName> safe_zip_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  // For example "C:evil" and "C:/x" are refused.
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive letter
  ZipEntryName entry;
  // One trailing separator marks a folder and is removed before splitting, so "a/b/" gives parts a
  // and b. "a//b" still yields an empty part and is refused.
  entry.is_folder = name.back() == '/' || name.back() == '\\';
  if (entry.is_folder) name.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t end = name.find_first_of("/\\", start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    entry.parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return entry;
}

std::optional<mode_t> zip_entry_unix_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return std::nullopt;
  if (opsys != ZIP_OPSYS_UNIX) return std::nullopt;
  // Unix writers keep st_mode in the high 16 bits of the external attributes.
  return static_cast<mode_t>(attributes >> 16);
}

bool is_symlink_zip_entry(zip_t* archive, zip_uint64_t index) {
  auto mode = zip_entry_unix_mode(archive, index);
  return mode && (*mode & S_IFMT) == S_IFLNK;
}

}  // namespace lumvane::base

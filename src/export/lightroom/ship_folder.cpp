/*
 * Makes a folder owned by this one call inside the Lightroom export root of the private temp
 * folder, and copies each given photo with its sidecar into it. write_lightroom_ship_folder names
 * the folder from the album id and the time. create_ship_folder creates it with mkdir, moving on
 * to a numbered name when the name is taken, and free_ship_name picks a file name in it that
 * nothing occupies. Inside the loop, a missing photo or a failed copy is counted and described
 * while the loop goes on; an invalid file name instead ends the whole call. When no photo was
 * copied, the folder is removed before the error is returned.
 */
#include "export/lightroom/ship_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/file_io.h"
#include "base/private_temp.h"
#include "base/utf8.h"
#include "cull/xmp/sidecar_copy.h"

namespace lumvane::exporting::lightroom {

namespace fs = std::filesystem;

namespace {

// Ship folders of one album made within one second get "-2", "-3", ...
constexpr int kMaxShipFolderSuffix = 9999;

// A dangling link counts as something: a copy must not be written through it.
bool nothing_at(const fs::path& p) {
  struct stat st {};
  // lstat does not follow links, so a link counts as present even when dangling. Any lstat error
  // other than ENOENT, such as EACCES, also counts as present, so that name is skipped rather than
  // used.
  return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
}

// The folder for this call alone: a name another call (or anything else)
// already took is never shared.
Result<fs::path> create_ship_folder(const fs::path& system_temp, const std::string& name) {
  auto private_folder = base::private_temp_folder(system_temp);
  if (!private_folder) return Error{"create ship folder: " + private_folder.message()};
  const fs::path root = *private_folder / kShipRootName;
  // The root usually exists from an earlier call, so a failed create is an error only when nothing
  // is at the root afterwards; otherwise the mkdir loop below decides.
  if (Status s = base::create_private_folder(root); !s && nothing_at(root)) {
    return Error{"create ship folder: " + s.message()};
  }
  // Starting at EEXIST lets the loop begin. It stops at the first other error or after 9999 names;
  // for example, "5-100" taken gives "5-100-2", then "5-100-3".
  int err = EEXIST;
  for (int n = 1; n <= kMaxShipFolderSuffix && err == EEXIST; ++n) {
    const fs::path folder = root / (n == 1 ? name : name + "-" + std::to_string(n));
    // mkdir fails with EEXIST when anything has this name, so a folder is returned only when this
    // call created it; 0700 limits it to the owner.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    err = errno;
  }
  // err holds the first error other than EEXIST, or EEXIST when every suffix was taken.
  return Error{"create ship folder: " + base::io_error(err).message};
}

}  // namespace

std::optional<fs::path> free_ship_name(const fs::path& folder, const fs::path& file_name) {
  if (nothing_at(folder / file_name)) return folder / file_name;
  const std::string stem_bytes = file_name.stem().string();
  const std::string ext_bytes = file_name.extension().string();
  // The first try at the line above uses the raw bytes; numbered names use "photo" for a non-UTF-8
  // stem and drop a non-UTF-8 extension. For example, "IMG_1.CR3" taken gives "IMG_1_2.CR3".
  const std::string stem = base::is_valid_utf8(stem_bytes) ? stem_bytes : "photo";
  const std::string suffix = base::is_valid_utf8(ext_bytes) ? ext_bytes : "";
  for (int n = 2; n <= kMaxNumberedName; ++n) {
    const fs::path candidate = folder / (stem + "_" + std::to_string(n) + suffix);
    if (nothing_at(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<ShipFolderResult> write_lightroom_ship_folder(const std::vector<std::string>& photo_paths,
                                                     std::optional<std::int64_t> album_id,
                                                     const fs::path& system_temp, std::int64_t unix_seconds) {
  if (photo_paths.empty()) return Error{"No photos to export"};
  // A missing album id gives "0", so album 5 at 100 seconds is "5-100" and no album is "0-100".
  const std::string name = std::to_string(album_id.value_or(0)) + "-" + std::to_string(unix_seconds);
  auto folder = create_ship_folder(system_temp, name);
  if (!folder) return folder.error();

  ShipFolderResult result;
  result.ship_folder = base::to_utf8_lossy(folder->string());
  for (const std::string& p : photo_paths) {
    const fs::path photo(p);
    std::error_code ec;
    // The error_code overload turns a failed status check into "not found" instead of throwing; it
    // follows links, so a link to a regular file passes.
    if (!fs::is_regular_file(photo, ec)) {
      result.errors.push_back("File not found: " + p);
      ++result.failed;
      continue;
    }
    // Returns at once with the folder and any copies made so far left in place, instead of
    // counting the photo as failed.
    if (!photo.has_filename()) return Error{"Invalid file name: " + p};
    const std::optional<fs::path> destination = free_ship_name(*folder, photo.filename());
    if (!destination) {
      // Never overwrite an earlier photo's copy.
      result.errors.push_back("No free file name for " + p);
      ++result.failed;
      continue;
    }
    // A failed copy is counted like a missing photo, with the copy's message after the path.
    if (Status s = cull::copy_sidecar_to_export(photo, *destination); !s) {
      result.errors.push_back(p + ": " + s.message());
      ++result.failed;
      continue;
    }
    ++result.exported;
  }
  if (result.exported == 0) {
    std::error_code ec;
    // A removal failure is ignored; the same error is returned either way.
    fs::remove_all(*folder, ec);
    return Error{"No valid photo files to export."};
  }
  return result;
}

}  // namespace lumvane::exporting::lightroom

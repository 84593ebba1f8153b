/*
 * Keeps two lists under a mutex, both stored as canonical paths: folders created under the private
 * temp folder, and files listed one at a time. may_read resolves a path and allows it when it is a
 * listed file or lies inside a listed folder. Each addition goes to the page share's allow
 * callback and each removal to forget, when those callbacks are set. remove_folder deletes only a
 * folder that resolves inside the private temp folder, starts with the given prefix and is on the
 * folder list.
 */
#include "export/upload_area.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/file_io.h"
#include "base/private_temp.h"
#include "base/utf8.h"

namespace lumvane::exporting {

namespace fs = std::filesystem;

namespace {

// Two preparations in one nanosecond would want the same name.
constexpr int kCreateAttempts = 8;

std::string io_text(const std::error_code& ec) { return base::io_error(ec.value()).message; }

std::string unix_nanoseconds() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A clock before the epoch gives "0" rather than a minus sign in the folder name.
  return std::to_string(ns < 0 ? 0 : ns);
}

// Whether `inner` lies inside `outer`: whole leading components.
bool is_inside(const fs::path& inner, const fs::path& outer) {
  // Compares whole components, so "/tmp/ab" is not inside "/tmp/a"; a path equal to outer counts
  // as inside.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::optional<fs::path> real_path(const fs::path& p) {
  std::error_code ec;
  // canonical fails for a missing path, so a path that does not exist is never readable or listed.
  fs::path real = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace

UploadArea::UploadArea(fs::path system_temp, PageShare share)
    : system_temp_(std::move(system_temp)), share_(std::move(share)) {}

Result<fs::path> UploadArea::private_folder() const { return base::private_temp_folder(system_temp_); }

Result<fs::path> UploadArea::create_folder(std::string_view prefix) {
  auto parent = private_folder();
  if (!parent) return Error{"Could not create upload folder: " + parent.message()};
  // For example, prefix "up-" and pid 42 give "up-42-" followed by the nanoseconds.
  const std::string stem = std::string(prefix) + std::to_string(::getpid()) + "-";
  int err = EEXIST;
  // Retries only on EEXIST, up to 8 times; any other error ends the loop.
  for (int attempt = 0; attempt < kCreateAttempts && err == EEXIST; ++attempt) {
    const fs::path folder = *parent / (stem + unix_nanoseconds());
    if (::mkdir(folder.c_str(), 0700) == 0) {
      // The canonical path is stored so later resolved paths compare equal; the unresolved path is
      // what the caller gets back.
      const fs::path real = real_path(folder).value_or(folder);
      std::lock_guard lock(mu_);
      folders_.push_back(real);
      // allow is called while mu_ is held.
      if (share_.allow) share_.allow(real);
      return folder;
    }
    err = errno;
  }
  return Error{"Could not create upload folder: " + base::io_error(err).message};
}

void UploadArea::forget_folder(const fs::path& real) {
  std::lock_guard lock(mu_);
  std::erase(folders_, real);
  if (share_.forget) share_.forget(real);
}

void UploadArea::discard_folder(const fs::path& folder) {
  // Resolves before removing, because canonical fails once the folder is gone; removal errors are
  // ignored and the folder is forgotten anyway.
  const fs::path real = real_path(folder).value_or(folder);
  std::error_code ec;
  fs::remove_all(folder, ec);
  forget_folder(real);
}

Status UploadArea::remove_folder(const std::string& dir, std::string_view prefix) {
  auto parent = private_folder();
  if (!parent) return Error{"Temp folder is not available: " + parent.message()};
  std::error_code ec;
  // Both paths are resolved, so links and ".." cannot place the target outside the check.
  const fs::path temp = fs::canonical(*parent, ec);
  if (ec) return Error{"Temp folder is not available: " + io_text(ec)};
  const fs::path target = fs::canonical(fs::path(dir), ec);
  if (ec) return Error{"Upload folder is not available: " + io_text(ec)};
  if (!is_inside(target, temp)) return Error{"Refusing to remove a folder outside the temp directory."};
  const std::string name = target.filename().string();
  bool ours = false;
  {
    std::lock_guard lock(mu_);
    // The lock covers only the lookup; the removal below runs without it.
    ours = std::find(folders_.begin(), folders_.end(), target) != folders_.end();
  }
  if (!base::is_valid_utf8(name) || !name.starts_with(prefix) || !ours) {
    return Error{"Refusing to remove an unrelated folder."};
  }
  fs::remove_all(target, ec);
  if (ec) return Error{"Could not remove prepared photos: " + io_text(ec)};
  forget_folder(target);
  return Status::ok();
}

void UploadArea::list_file(const fs::path& file) {
  const std::optional<fs::path> real = real_path(file);
  if (!real) return;
  std::lock_guard lock(mu_);
  // Duplicates are skipped, so allow is called once per file.
  if (std::find(files_.begin(), files_.end(), *real) != files_.end()) return;
  files_.push_back(*real);
  if (share_.allow) share_.allow(*real);
}

bool UploadArea::is_listed(const fs::path& file) const {
  const std::optional<fs::path> real = real_path(file);
  if (!real) return false;
  std::lock_guard lock(mu_);
  return std::find(files_.begin(), files_.end(), *real) != files_.end();
}

bool UploadArea::may_read(const fs::path& path) const {
  const std::optional<fs::path> real = real_path(path);
  if (!real) return false;
  std::lock_guard lock(mu_);
  if (std::find(files_.begin(), files_.end(), *real) != files_.end()) return true;
  // A folder on the list also allows itself, because is_inside counts an equal path as inside.
  return std::any_of(folders_.begin(), folders_.end(), [&](const fs::path& f) { return is_inside(*real, f); });
}

}  // namespace lumvane::exporting

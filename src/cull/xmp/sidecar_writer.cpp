/*
 * Runs every XMP sidecar read-modify-write under a per-path lock: the registry hands each
 * normalised absolute sidecar path one shared mutex, the existing text is read and vetted, and the
 * output is a fresh packet or the old text patched, written atomically with the old file's mode.
 * The lock is taken before the read, so the read and the replacing write form one step for that
 * path.
 */
#include "cull/xmp/sidecar_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "base/no_destructor.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"
#include "cull/xmp/sidecar_paths.h"
#include "cull/xmp/xmp_markup.h"
#include "cull/xmp/xmp_packet.h"
#include "cull/xmp/xmp_text_edit.h"

namespace lumvane::cull {
namespace {

// Entries hold weak pointers, so the registry never keeps a mutex alive; the SidecarPathLock
// objects own it.
struct PathLockRegistry {
  std::mutex mu;
  // Guarded by mu. An entry lives while some SidecarPathLock holds it.
  std::map<std::string, std::weak_ptr<std::mutex>> locks;
};

PathLockRegistry& path_lock_registry() {
  static base::NoDestructor<PathLockRegistry> registry;
  return *registry;
}

std::string lock_key(const std::filesystem::path& sidecar) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(sidecar, ec);
  // Normalising folds a/./b and a/../a/b into one key; when absolute() fails the path as given is
  // the key.
  return (ec ? sidecar : absolute).lexically_normal().string();
}

bool contains_doctype(std::string_view text) {
  static constexpr std::string_view kDoctype = "<!doctype";
  // Finds each "<!" and compares the next seven bytes with "doctype", ASCII case ignored, so
  // <!DOCTYPE and <!DocType both refuse the file.
  for (std::size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2)) {
    if (text.size() - at < kDoctype.size()) return false;
    bool same = true;
    for (std::size_t i = 2; i < kDoctype.size() && same; ++i) {
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kDoctype[i];
    }
    if (same) return true;
  }
  return false;
}

// The existing sidecar's text, refused when it is too large or unsafe to edit.
Result<std::string> read_base_sidecar(const std::filesystem::path& path) {
  // A regular file only: a FIFO named like a sidecar must not stall the run.
  auto file = base::open_regular_file(path);
  if (!file) return file.error();
  if (file->size > kMaxSidecarBytes) {
    return Error{"XMP sidecar is larger than 64 MiB and was left unchanged: " + path.string()};
  }
  Result<std::string> text = base::read_all(*file);
  if (!text) return text;
  if (!base::is_valid_utf8(*text)) return Error{"file is not valid UTF-8"};
  if (contains_doctype(*text)) {
    return Error{"XMP sidecar declares a DOCTYPE and was left unchanged: " + path.string()};
  }
  return text;
}

}  // namespace

mode_t sidecar_file_mode(const std::filesystem::path& target) {
  struct stat st {};
  // Only the permission, setuid, setgid and sticky bits are kept; a missing or non-regular target
  // gets 0644.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0644;
}

SidecarPathLock::SidecarPathLock(const std::filesystem::path& sidecar) : key_(lock_key(sidecar)) {
  PathLockRegistry& registry = path_lock_registry();
  {
    std::lock_guard<std::mutex> guard(registry.mu);
    // operator[] makes an empty slot for a new path, and lock() on an empty or expired slot gives
    // null, so a fresh mutex is made.
    std::weak_ptr<std::mutex>& slot = registry.locks[key_];
    mutex_ = slot.lock();
    if (!mutex_) {
      mutex_ = std::make_shared<std::mutex>();
      slot = mutex_;
    }
  }
  // Wait outside the registry, so writers of other paths go on.
  mutex_->lock();
}

SidecarPathLock::~SidecarPathLock() {
  // The path mutex is released before the registry mutex is taken, so no thread holds both at
  // once.
  mutex_->unlock();
  PathLockRegistry& registry = path_lock_registry();
  std::lock_guard<std::mutex> guard(registry.mu);
  // Dropping this holder's reference first lets expired() tell whether any other holder or waiter
  // still shares the mutex; only then is the entry erased.
  mutex_.reset();
  auto it = registry.locks.find(key_);
  if (it != registry.locks.end() && it->second.expired()) registry.locks.erase(it);
}

Status patch_xmp_sidecar(const std::filesystem::path& photo, const SidecarPatch& patch) {
  if (!has_work(patch)) return Status::ok();
  const std::filesystem::path target = sidecar_path_for(photo);
  SidecarPathLock lock(target);

  std::string text;
  // The file read may be the appended form while the write goes to sidecar_path_for, so for a raw
  // photo IMG.CR2.xmp can be read and IMG.xmp written.
  if (const std::optional<std::filesystem::path> existing = find_existing_sidecar(photo)) {
    Result<std::string> read = read_base_sidecar(*existing);
    if (!read) return read.status();
    text = *std::move(read);
    if (!base::trim_unicode_whitespace(text).empty() && !xmp_markup::lex_markup(text)) {
      return Error{"XMP sidecar is not well-formed and was left unchanged: " + existing->string()};
    }
  }
  const std::string out = base::trim_unicode_whitespace(text).empty() ? build_new_packet(patch)
                                                                       : apply_patch_to_text(text, patch);

  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return base::io_error(ec.value());
  return base::write_file_atomically(target, out, sidecar_file_mode(target));
}

}  // namespace lumvane::cull

// Preview file names, the loupe end marker and the render-once registry.
#include "thumbnails/preview_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <blake3.h>

#include "base/file_io.h"
#include "base/hex.h"

namespace lumvane::thumbnails {
namespace {

// Every per-photo file shares the album folder and the path key, and differs only in the suffix.
std::filesystem::path file_of(const std::filesystem::path& previews_root, std::int64_t album_id,
                              const std::filesystem::path& source_path, std::string_view suffix) {
  return album_preview_dir(previews_root, album_id) / (preview_key(source_path) + std::string(suffix));
}

bool ensure_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories reports no error when the folder already exists, so the is_directory check
  // also rejects a plain file at that path.
  return !ec && std::filesystem::is_directory(dir, ec);
}

}  // namespace

std::string blake3_hex(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  // BLAKE3's default output is 32 bytes, which gives the 64 hex digits the header promises.
  std::uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  return base::to_hex(std::string_view(reinterpret_cast<const char*>(digest), BLAKE3_OUT_LEN));
}

std::string preview_key(const std::filesystem::path& source_path) { return blake3_hex(source_path.native()); }

std::filesystem::path album_preview_dir(const std::filesystem::path& previews_root, std::int64_t album_id) {
  return previews_root / std::to_string(album_id);
}

std::optional<std::pair<std::filesystem::path, std::filesystem::path>> thumbnail_path(
    const std::filesystem::path& previews_root, std::int64_t album_id, const std::filesystem::path& source_path) {
  if (!ensure_dir(album_preview_dir(previews_root, album_id))) return std::nullopt;
  return std::pair{file_of(previews_root, album_id, source_path, ".jpg"),
                   file_of(previews_root, album_id, source_path, "_fast.jpg")};
}

std::filesystem::path fast_preview_path(const std::filesystem::path& previews_root, std::int64_t album_id,
                                        const std::filesystem::path& source_path) {
  return file_of(previews_root, album_id, source_path, "_fast.jpg");
}

bool thumbnail_is_cached(const std::filesystem::path& previews_root, std::int64_t album_id,
                         const std::filesystem::path& source_path) {
  // This goes through thumbnail_path, so even a pure check creates the album folder, and a failed
  // creation reads as not cached.
  auto paths = thumbnail_path(previews_root, album_id, source_path);
  std::error_code ec;
  return paths && std::filesystem::exists(paths->first, ec);
}

std::string preview_view_name(std::string_view source_path) { return blake3_hex(source_path) + "_view.jpg"; }

std::filesystem::path preview_view_path(const std::filesystem::path& previews_root, std::int64_t album_id,
                                        const std::filesystem::path& source_path) {
  // This hashes the same native bytes as preview_key, so the view file shares the key of the
  // photo's other previews.
  return album_preview_dir(previews_root, album_id) / preview_view_name(source_path.native());
}

std::optional<std::filesystem::path> loupe_cache_path(const std::filesystem::path& previews_root,
                                                      std::int64_t album_id,
                                                      const std::filesystem::path& source_path, LoupeTier tier) {
  if (!ensure_dir(album_preview_dir(previews_root, album_id))) return std::nullopt;
  return file_of(previews_root, album_id, source_path, tier == LoupeTier::kFit ? "_fit.jpg" : "_1x1.jpg");
}

bool loupe_cache_valid(bool require_marker, const std::filesystem::path& path) {
  std::error_code ec;
  if (!require_marker) return std::filesystem::exists(path, ec);
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  const off_t size = ::lseek(fd.get(), 0, SEEK_END);
  // A failed lseek gives -1, which is rejected here too; the 8 tail bytes are then read at size -
  // 8 without moving the file offset.
  if (size <= 9) return false;
  char tail[8];
  if (::pread(fd.get(), tail, sizeof tail, size - 8) != 8) return false;
  return std::string_view(tail, 8) == kLoupeMarker;
}

std::optional<std::filesystem::path> write_loupe_marker(const std::filesystem::path& path) {
  // There is no O_CREAT, so a missing file fails instead of being created; O_APPEND puts the
  // marker after whatever is already written.
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  if (!base::write_all(fd.get(), kLoupeMarker)) return std::nullopt;
  // The close result is checked as well, since write errors can surface only at close.
  if (!fd.close()) return std::nullopt;
  return path;
}

bool InFlightRenders::render_once(const std::filesystem::path& target,
                                  const std::function<bool(const std::filesystem::path&)>& usable,
                                  const std::function<bool()>& render) {
  for (;;) {
    // This runs on every pass: after a waited-for render succeeds, or after the owner finds the
    // target already done, the loop comes back here and returns true.
    if (usable(target)) return true;
    std::shared_ptr<RenderSlot> slot;
    bool mine = false;
    {
      std::lock_guard lock(mu_);
      // operator[] inserts an empty pointer for a new target; the thread that fills it owns the
      // render, and every other thread shares the same slot.
      auto& entry = slots_[target.native()];
      if (!entry) {
        entry = std::make_shared<RenderSlot>();
        mine = true;
      }
      slot = entry;
    }
    if (!mine) {
      bool succeeded = false;
      {
        std::unique_lock lock(slot->mu);
        // A thread arriving after finish has notified but before the entry is erased gets a slot
        // already marked done, so this wait returns at once.
        slot->cv.wait(lock, [&] { return slot->done; });
        succeeded = slot->succeeded;
      }
      // A render reported as succeeded is rechecked with usable; if the file is still unusable,
      // the waiter fails instead of looping.
      if (succeeded && usable(target)) continue;
      return false;
    }
    // Another thread may have finished between the first look and the insert.
    if (usable(target)) {
      finish(target, *slot, true);
      continue;
    }
    bool ok = false;
    try {
      ok = render();
    } catch (...) {
      // The slot is marked failed before rethrowing, so waiters do not block forever on a render
      // that throws.
      finish(target, *slot, false);
      throw;
    }
    finish(target, *slot, ok);
    return ok && usable(target);
  }
}

void InFlightRenders::finish(const std::filesystem::path& target, RenderSlot& slot, bool succeeded) {
  {
    std::lock_guard lock(slot.mu);
    slot.done = true;
    slot.succeeded = succeeded;
  }
  slot.cv.notify_all();
  std::lock_guard lock(mu_);
  auto it = slots_.find(target.native());
  // Only this same slot is erased, so a newer render already registered for the target is left
  // alone; waiters keep the old slot alive through their shared_ptr.
  if (it != slots_.end() && it->second.get() == &slot) slots_.erase(it);
}

InFlightRenders& thumbnail_renders() {
  // A function-local static is constructed once, on first call, even when several threads call at
  // once.
  static InFlightRenders renders;
  return renders;
}

InFlightRenders& loupe_renders() {
  static InFlightRenders renders;
  return renders;
}

void finish_thumbnail_render(const std::filesystem::path& target, RenderSlot& slot, bool succeeded) {
  thumbnail_renders().finish(target, slot, succeeded);
}

void finish_loupe_render(const std::filesystem::path& target, RenderSlot& slot, bool succeeded) {
  loupe_renders().finish(target, slot, succeeded);
}

}  // namespace lumvane::thumbnails

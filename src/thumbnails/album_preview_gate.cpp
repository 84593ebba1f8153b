/*
 * A process-wide gate: one mutex guards a count of live passes per key (lexically normalised
 * previews root, album id) and a set of retired keys. enter_album_previews adds one to the key's
 * count unless the key is retired, and each active pass's destructor takes one off, erases the
 * entry at zero and wakes waiters. retire_album_previews marks the key retired first, so no new
 * pass can start, then waits until the key has no count, and only then deletes the album's folder
 * outside the lock.
 */
#include "thumbnails/album_preview_gate.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "thumbnails/preview_cache.h"

namespace lumvane::thumbnails {
namespace {

using AlbumKey = std::pair<std::string, std::int64_t>;

struct Gate {
  std::mutex mu;
  std::condition_variable released;
  // Guarded by mu.
  std::map<AlbumKey, std::size_t> passes;
  std::set<AlbumKey> retired;
};

Gate& gate() {
  static Gate g;
  return g;
}

}  // namespace

// The moved-from pass becomes inactive, so only one destructor takes the count down.
AlbumPreviewPass::AlbumPreviewPass(AlbumPreviewPass&& other) noexcept
    : root_(std::move(other.root_)), album_id_(other.album_id_), active_(std::exchange(other.active_, false)) {}

AlbumPreviewPass::~AlbumPreviewPass() {
  if (!active_) return;
  Gate& g = gate();
  {
    std::lock_guard lock(g.mu);
    auto it = g.passes.find(AlbumKey{root_, album_id_});
    // A key with no entry is passed over; the entry is erased at zero so retire's wait sees the
    // key gone.
    if (it != g.passes.end() && --it->second == 0) g.passes.erase(it);
  }
  // Waiters are woken after the lock is released.
  g.released.notify_all();
}

std::optional<AlbumPreviewPass> enter_album_previews(const std::filesystem::path& previews_root,
                                                     std::int64_t album_id) {
  Gate& g = gate();
  // Normalising makes "a/./b" and "a/b" one key; spellings that differ only through links stay
  // apart.
  AlbumKey key{previews_root.lexically_normal().string(), album_id};
  std::lock_guard lock(g.mu);
  if (g.retired.contains(key)) return std::nullopt;
  ++g.passes[key];
  return AlbumPreviewPass(std::move(key.first), album_id);
}

void retire_album_previews(const std::filesystem::path& previews_root, std::int64_t album_id) {
  Gate& g = gate();
  const AlbumKey key{previews_root.lexically_normal().string(), album_id};
  {
    std::unique_lock lock(g.mu);
    g.retired.insert(key);
    // This waits for good if the calling thread itself still holds a pass for the album.
    g.released.wait(lock, [&] { return !g.passes.contains(key); });
  }
  std::error_code ec;
  // Removal errors land in ec and are ignored; the folder is gone or left as it is.
  std::filesystem::remove_all(album_preview_dir(previews_root, album_id), ec);
}

}  // namespace lumvane::thumbnails

// Keeps preview work and album deletion apart: every render of an album's
// previews holds a pass for the album, and retiring an album (its deletion)
// waits for the passes out, then refuses new ones for good and removes the
// album's previews folder. So no worker re-creates a deleted album's folder.
// Album ids are never reused, so a retired id stays retired. Keyed by the
// previews root as well, so separate data folders never meet. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumvane::thumbnails {

class AlbumPreviewPass {
 public:
  AlbumPreviewPass(AlbumPreviewPass&& other) noexcept;
  AlbumPreviewPass& operator=(AlbumPreviewPass&&) = delete;
  ~AlbumPreviewPass();

 private:
  friend std::optional<AlbumPreviewPass> enter_album_previews(const std::filesystem::path&, std::int64_t);
  AlbumPreviewPass(std::string root, std::int64_t album_id) : root_(std::move(root)), album_id_(album_id) {}
  std::string root_;
  std::int64_t album_id_ = 0;
  bool active_ = true;
};

// A pass for work on the album's previews; none once the album is retired.
// Passes nest: a render may hold one while a helper takes another.
std::optional<AlbumPreviewPass> enter_album_previews(const std::filesystem::path& previews_root,
                                                     std::int64_t album_id);

// Refuses new passes, waits until the album's passes are given back, then
// removes previews_root/<album id> with everything in it (failures ignored).
// REQUIRES: the caller holds no pass for this album.
void retire_album_previews(const std::filesystem::path& previews_root, std::int64_t album_id);

}  // namespace lumvane::thumbnails

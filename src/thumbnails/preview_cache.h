// Where a photo's derived images live: previews/<album id>/<key><suffix>,
// key = BLAKE3 of the photo's path text. Also the end marker of RAW loupe
// files and the render-once registry through which concurrent renders of one
// file wait for each other. None of these report errors: they answer nothing
// or false. All are thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumvane::thumbnails {

inline constexpr std::string_view kLoupeMarker = "LVNE2048";

// 64 lower-case hex digits of the BLAKE3 hash of the bytes.
std::string blake3_hex(std::string_view bytes);

// 64 lower-case hex digits of the BLAKE3 hash of the path's bytes as given.
std::string preview_key(const std::filesystem::path& source_path);

// previews_root/<album id in decimal>.
std::filesystem::path album_preview_dir(const std::filesystem::path& previews_root, std::int64_t album_id);

// (".jpg", "_fast.jpg") paths; creates the album folder first, none when that fails.
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> thumbnail_path(
    const std::filesystem::path& previews_root, std::int64_t album_id, const std::filesystem::path& source_path);

// The "_fast.jpg" path. Creates nothing.
std::filesystem::path fast_preview_path(const std::filesystem::path& previews_root, std::int64_t album_id,
                                        const std::filesystem::path& source_path);

// Whether the ".jpg" thumbnail exists (creates the album folder on the way).
bool thumbnail_is_cached(const std::filesystem::path& previews_root, std::int64_t album_id,
                         const std::filesystem::path& source_path);

// The "_view.jpg" file name of a source path's bytes, as preview_view_path
// ends in.
std::string preview_view_name(std::string_view source_path);

// The "_view.jpg" path. Creates nothing.
std::filesystem::path preview_view_path(const std::filesystem::path& previews_root, std::int64_t album_id,
                                        const std::filesystem::path& source_path);

enum class LoupeTier { kFit, kOneToOne };

// "_fit.jpg" or "_1x1.jpg"; creates the album folder first, none when that fails.
std::optional<std::filesystem::path> loupe_cache_path(const std::filesystem::path& previews_root,
                                                      std::int64_t album_id,
                                                      const std::filesystem::path& source_path, LoupeTier tier);

// Without the marker requirement: the file exists. With it: the file is
// longer than 9 bytes and its last 8 bytes are the loupe marker.
bool loupe_cache_valid(bool require_marker, const std::filesystem::path& path);

// Appends the marker to an existing file (never creates one); the path on
// success, none otherwise.
std::optional<std::filesystem::path> write_loupe_marker(const std::filesystem::path& path);

// One render of one target file, shared by the thread rendering it and the
// threads waiting for it.
struct RenderSlot {
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu.
  bool done = false;
  bool succeeded = false;
};

// Target path text -> the slot of its render in progress.
class InFlightRenders {
 public:
  // Renders `target` once across threads: answers true when `usable(target)`
  // holds at the end. A thread that finds a render in progress waits for it
  // and fails at once, without rendering itself, when that render failed.
  bool render_once(const std::filesystem::path& target,
                   const std::function<bool(const std::filesystem::path&)>& usable,
                   const std::function<bool()>& render);

  // Ends a registered render: wakes its waiters and removes its entry.
  void finish(const std::filesystem::path& target, RenderSlot& slot, bool succeeded);

 private:
  std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, std::shared_ptr<RenderSlot>> slots_;
};

// The process-wide registries of high-quality thumbnails and loupe files.
InFlightRenders& thumbnail_renders();
InFlightRenders& loupe_renders();

void finish_thumbnail_render(const std::filesystem::path& target, RenderSlot& slot, bool succeeded);
void finish_loupe_render(const std::filesystem::path& target, RenderSlot& slot, bool succeeded);

}  // namespace lumvane::thumbnails

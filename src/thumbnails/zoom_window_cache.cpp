/*
 * Keeps the zoom windows already made in this process and their files on disk. read_file_stamp
 * builds a source file's version from its metadata. The stamp, the pixel rectangle, the edge and
 * the quality form the key of a most-recently-used deque. That same key also names the window's
 * JPEG in the album's preview folder, so a repeated key always names the same file.
 * find_cached_window and store_zoom_window change the deque, so the caller holds ZoomWindowState's
 * lock around them. encode_zoom_jpeg and write_zoom_jpeg touch no shared state and can run outside
 * that lock.
 */
#include "thumbnails/zoom_window_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/file_io.h"
#include "thumbnails/derived_file_write.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::thumbnails {
namespace {

constexpr int kZoomJpegQuality = 90;
constexpr std::size_t kNameHashDigits = 16;

// The error_code overload turns a failed status query into false instead of an exception, so an
// unreadable path counts as a miss.
bool names_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Result<FileStamp> read_file_stamp(const std::string& path) {
  // A NUL would make the system read a shorter path than the one compared.
  if (path.find('\0') != std::string::npos) return base::io_error(EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::io_error(errno);
  FileStamp stamp;
  // Negative seconds cannot become unsigned, so pre-1970 times keep 0. Otherwise nanoseconds are
  // truncated to whole milliseconds: 5 s and 250,000,000 ns give 5250.
  if (st.st_mtim.tv_sec >= 0) {
    stamp.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                        static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  }
  // The path is stored as given and not resolved, so two spellings of one file are two stamps and
  // two cache keys.
  stamp.path = path;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

std::optional<ZoomWindow> find_cached_window(ZoomWindowCache& cache, const ZoomCacheKey& key) {
  auto it = std::find_if(cache.entries.begin(), cache.entries.end(),
                         [&](const ZoomCacheEntry& e) { return e.key == key; });
  if (it == cache.entries.end()) return std::nullopt;
  // The entry is taken out before its file is checked, so a stale entry is gone whatever the check
  // says. Only a live one goes back, at the front.
  ZoomCacheEntry entry = std::move(*it);
  cache.entries.erase(it);
  // Deleted (or replaced by a folder) behind our back: a miss, and forgotten.
  if (!names_regular_file(entry.window.path)) return std::nullopt;
  cache.entries.push_front(std::move(entry));
  return cache.entries.front().window;
}

std::string zoom_window_file_name(const ZoomCacheKey& key) {
  // The separators keep neighbouring numbers apart: sizes 12 then x 3 and sizes 1 then x 23 give
  // different text. The path is hashed on its own, so all windows of one path share the first 16
  // hex digits.
  const std::string params = std::to_string(key.stamp.modified_ms) + ":" + std::to_string(key.stamp.size) + ":" +
                             std::to_string(key.rect.x) + ":" + std::to_string(key.rect.y) + ":" +
                             std::to_string(key.rect.width) + ":" + std::to_string(key.rect.height) + ":" +
                             std::to_string(key.max_edge) + ":" + (key.high_quality ? "true" : "false");
  return blake3_hex(key.stamp.path).substr(0, kNameHashDigits) + "_zw_" +
         blake3_hex(params).substr(0, kNameHashDigits) + ".jpg";
}

Result<ZoomWindow> store_zoom_window(ZoomWindowCache& cache, const std::filesystem::path& previews_root,
                                     std::int64_t album_id, const ZoomCacheKey& key, ZoomWindow window,
                                     std::string_view jpeg) {
  const std::filesystem::path folder = album_preview_dir(previews_root, album_id);
  std::error_code ec;
  // An existing folder is not an error here; ec is set only when creation fails.
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::io_error(ec.value());
  const std::filesystem::path target = folder / zoom_window_file_name(key);
  // The write comes before the insertion, so a failed write leaves the deque untouched.
  if (Status written = write_derived_file(target, jpeg); !written) return written.error();
  window.path = target;
  cache.entries.push_front({key, window});
  // Eviction takes from the back, the least recently used. A removal error only sets ec, and the
  // entry is still popped.
  while (cache.entries.size() > ZoomWindowCache::kCapacity) {
    std::filesystem::remove(cache.entries.back().window.path, ec);
    cache.entries.pop_back();
  }
  return window;
}

Result<std::string> encode_zoom_jpeg(const RgbImage& image) {
  return encode_jpeg(image, kZoomJpegQuality, ChromaSampling::k444);
}

Status write_zoom_jpeg(const RgbImage& image, const std::filesystem::path& target) {
  auto jpeg = encode_zoom_jpeg(image);
  if (!jpeg) return jpeg.error();
  return write_derived_file(target, *jpeg);
}

}  // namespace lumvane::thumbnails

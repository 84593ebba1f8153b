// Made zoom windows: the identity of a source file version, the cache key,
// the in-memory queue of the 8 most recently used windows (an evicted
// window's file is deleted), the file names inside the album's preview folder
// and the JPEG writer. The queue is not thread-safe: its owner
// (ZoomWindowState) guards it with its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "thumbnails/decoded_image.h"
#include "thumbnails/zoom_window_geometry.h"

namespace lumvane::thumbnails {

// One version of a source file: a touched, grown or renamed file is another.
struct FileStamp {
  // Last modification in whole milliseconds since 1970-01-01 UTC; 0 before 1970.
  std::uint64_t modified_ms = 0;
  // The path text exactly as the request gave it.
  std::string path;
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp from the file's metadata (links followed). Error: the system's
// I/O text (a missing file gives "No such file or directory (os error 2)").
Result<FileStamp> read_file_stamp(const std::string& path);

struct ZoomCacheKey {
  FileStamp stamp;
  ZoomRect rect;
  std::uint32_t max_edge = 0;  // already clamped to 32..4096
  bool high_quality = false;
  bool operator==(const ZoomCacheKey&) const = default;
};

// A made window: its file, its rectangle in pixels of the image it was cut
// from and that image's size.
struct ZoomWindow {
  std::filesystem::path path;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
};

struct ZoomCacheEntry {
  ZoomCacheKey key;
  ZoomWindow window;
};

// Most recently used first; at most kCapacity entries after every store.
struct ZoomWindowCache {
  static constexpr std::size_t kCapacity = 8;
  std::deque<ZoomCacheEntry> entries;
};

// The cached window of `key`, moved to the front; none when there is no
// entry or its file is no longer a regular file (that entry is dropped).
std::optional<ZoomWindow> find_cached_window(ZoomWindowCache& cache, const ZoomCacheKey& key);

// "<first 16 hex of BLAKE3(path)>_zw_<first 16 hex of BLAKE3(parameters)>.jpg",
// the parameters being modified_ms:size:x:y:width:height:max_edge:high_quality.
std::string zoom_window_file_name(const ZoomCacheKey& key);

// Writes the encoded window into previews_root/<album id>/ under its name,
// sets window.path and puts the entry at the front; past 8 entries the oldest
// is dropped and its file deleted (a failed deletion is ignored). Errors: the
// I/O text of creating the folder or writing the file; the cache is then
// unchanged.
Result<ZoomWindow> store_zoom_window(ZoomWindowCache& cache, const std::filesystem::path& previews_root,
                                     std::int64_t album_id, const ZoomCacheKey& key, ZoomWindow window,
                                     std::string_view jpeg);

// Baseline JPEG at quality 90 with no chroma subsampling. Error: the encoder's text.
Result<std::string> encode_zoom_jpeg(const RgbImage& image);

// encode_zoom_jpeg, then written through "<name>.jpg.tmp" and a rename.
// Errors: the encoder's text or the I/O text. Touches no shared state.
Status write_zoom_jpeg(const RgbImage& image, const std::filesystem::path& target);

}  // namespace lumvane::thumbnails

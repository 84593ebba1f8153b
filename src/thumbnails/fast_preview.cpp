// Fast previews: bytes prepared from an embedded JPEG, written by temporary
// file and rename under a per-file lock.
#include "thumbnails/fast_preview.h"

#include <map>
#include <memory>
#include <mutex>

#include "base/memory_budget.h"
#include "thumbnails/derived_file_write.h"
#include "thumbnails/image_resize.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/preview_cache.h"
#include "thumbnails/raw_decode.h"

namespace lumvane::thumbnails {
namespace {

constexpr std::uint32_t kFastPreviewEdge = 480;
constexpr int kFastPreviewQuality = 75;
// A preview this short or shorter counts as missing.
constexpr std::uintmax_t kMinPreviewBytes = 32;

// Fast preview path -> the lock its writers take turns on. Entries live for
// the process; the table's own lock is held only to find or insert one.
std::shared_ptr<std::mutex> fast_preview_lock(const std::filesystem::path& path) {
  static std::mutex table_mu;
  static std::map<std::string, std::shared_ptr<std::mutex>> table;  // Guarded by table_mu.
  std::lock_guard lock(table_mu);
  auto& entry = table[path.native()];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

bool has_usable_preview(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return !ec && size > kMinPreviewBytes;
}

bool looks_like_jpeg(std::string_view bytes) {
  return bytes.size() >= kMinPreviewBytes && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// REQUIRES: the path's lock from fast_preview_lock is held.
std::optional<std::filesystem::path> write_locked(const std::filesystem::path& path, std::string_view jpeg) {
  if (!write_file_atomic(path, prepare_fast_preview_bytes(jpeg))) return std::nullopt;
  return path;
}

}  // namespace

std::string prepare_fast_preview_bytes(std::string_view jpeg) {
  // Decoding the photo counts as one decode of the budget until this ends.
  base::MemoryScope decode_memory;
  const std::uint32_t orientation = read_exif_orientation(jpeg);
  const auto size = read_image_dimensions(jpeg);
  if (size && (orientation == 0 || orientation == 1) && std::max(size->first, size->second) <= kFastPreviewEdge) {
    return std::string(jpeg);
  }
  auto decoded = decode_jpeg_scaled(jpeg, kFastPreviewEdge);
  if (!decoded) return std::string(jpeg);
  RgbImage upright = apply_exif_orientation(std::move(*decoded), orientation);
  if (std::max(upright.width, upright.height) > kFastPreviewEdge) {
    auto [w, h] = fit_size(upright.width, upright.height, kFastPreviewEdge);
    upright = resize_area(upright, w, h);
  }
  auto encoded = encode_jpeg(upright, kFastPreviewQuality, ChromaSampling::k420);
  if (!encoded) return std::string(jpeg);
  return std::move(*encoded);
}

bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return write_derived_file(path, bytes).is_ok();
}

std::optional<std::filesystem::path> write_preview_jpeg(const std::filesystem::path& previews_dir,
                                                        std::int64_t album_id,
                                                        const std::filesystem::path& source_path,
                                                        std::string_view jpeg) {
  if (!looks_like_jpeg(jpeg)) return std::nullopt;
  const std::filesystem::path path = fast_preview_path(previews_dir, album_id, source_path);
  auto mu = fast_preview_lock(path);
  std::lock_guard lock(*mu);
  if (has_usable_preview(path)) return path;
  return write_locked(path, jpeg);
}

std::optional<std::filesystem::path> preview_from_raw_thumb(const std::filesystem::path& previews_dir,
                                                            std::int64_t album_id,
                                                            const std::filesystem::path& source_path) {
  const std::filesystem::path path = fast_preview_path(previews_dir, album_id, source_path);
  if (has_usable_preview(path)) return path;
  auto mu = fast_preview_lock(path);
  std::lock_guard lock(*mu);
  if (has_usable_preview(path)) return path;
  auto handle = raw_open(source_path);
  if (!handle) return std::nullopt;
  auto thumb = raw_jpeg_thumb(*handle);
  if (!thumb || !looks_like_jpeg(thumb->bytes)) return std::nullopt;
  return write_locked(path, thumb->bytes);
}

}  // namespace lumvane::thumbnails

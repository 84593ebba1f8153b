/*
 * Encodes edited images to JPEG or raw RGBA bytes and hands each to replace_file with
 * Durability::kUnsynced; the crop view is written or removed depending on whether the adjustments
 * crop or rotate.
 */
#include "manual_edit/preview_writers.h"

#include <algorithm>
#include <string_view>

#include "manual_edit/crop_geometry.h"
#include "manual_edit/file_replace.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::manual_edit {
namespace {

Status write_derived(const std::filesystem::path& path, std::string_view bytes) {
  // replace_file answers an optional failure; only its os_error is passed on.
  if (auto failed = replace_file(path, bytes, Durability::kUnsynced)) return failed->os_error;
  return Status::ok();
}

}  // namespace

Status write_jpeg_file(const EditImage& image, const std::filesystem::path& path, int quality) {
  // Chroma is always subsampled 4:2:0, whatever the quality.
  auto encoded = thumbnails::encode_jpeg(to_rgb(image), std::clamp(quality, 1, 100), thumbnails::ChromaSampling::k420);
  if (!encoded) return encoded.error();
  return write_derived(path, *encoded);
}

std::optional<std::filesystem::path> write_crop_view(const std::filesystem::path& previews_root, std::int64_t album_id,
                                                     const std::filesystem::path& photo_path, const EditImage& image,
                                                     const DevelopAdjustments& adjustments) {
  const std::filesystem::path view = thumbnails::preview_view_path(previews_root, album_id, photo_path);
  if (!has_crop_or_rotation(adjustments)) {
    std::error_code ignored;
    // Removal errors, such as no file there, are ignored, so settings without crop or rotation
    // leave no old view behind.
    std::filesystem::remove(view, ignored);
    return std::nullopt;
  }
  if (!write_jpeg_file(image, view, kSettledPreviewQuality)) return std::nullopt;
  return view;
}

Status write_raw_rgba(const EditImage& image, const std::filesystem::path& path) {
  // Four-channel images are written from their own buffer, skipping the to_rgba copy.
  if (image.channels == 4) return write_derived(path, {reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size()});
  const EditImage rgba = to_rgba(image);
  return write_derived(path, {reinterpret_cast<const char*>(rgba.pixels.data()), rgba.pixels.size()});
}

}  // namespace lumvane::manual_edit

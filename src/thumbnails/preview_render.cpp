/*
 * Shared steps of the preview renders. decode_standard_photo decodes a standard image file, turns
 * it upright and hands it to fit_within to cap its longest edge. encode_preview_jpeg then encodes
 * the result with an optional trailer, and write_preview_file writes it atomically. A monotonic
 * microsecond clock times these steps.
 */
#include "thumbnails/preview_render.h"

#include <algorithm>
#include <chrono>

#include "base/memory_budget.h"
#include "thumbnails/fast_preview.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/image_resize.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/photo_file_read.h"
#include "thumbnails/photo_file_types.h"

namespace lumvane::thumbnails {

RgbImage fit_within(RgbImage image, std::uint32_t edge) {
  // An image already within the edge is returned untouched: 1600 x 1200 with an edge of 2048
  // passes through as is.
  if (std::max(image.width, image.height) <= edge) return image;
  auto [w, h] = fit_size(image.width, image.height, edge);
  return resize_area(image, w, h);
}

Result<RgbImage> decode_standard_photo(const std::filesystem::path& path, std::string_view lower_ext,
                                       std::uint32_t edge) {
  // The file, the decode and the turned and fitted copies count as one
  // decode until the small result is all that is left.
  base::MemoryScope scope;
  if (lower_ext == "tif" || lower_ext == "tiff") {
    // TIFF is decoded from the file and its orientation read from the file, so its bytes are never
    // held whole in memory.
    auto decoded = decode_image_file(path);
    if (!decoded) return decoded.error();
    if (Status s = scope.reserve(decoded->pixels.size()); !s) return s.error();
    return fit_within(apply_exif_orientation(std::move(*decoded), read_exif_orientation_of_file(path)), edge);
  }
  auto bytes = read_photo_bytes(path);
  if (!bytes) return bytes.error();
  // JPEGs get the edge passed into their decode; other formats decode at full size and are shrunk
  // afterwards by fit_within.
  auto decoded = is_jpeg_extension(lower_ext) ? decode_jpeg_scaled(*bytes, edge) : decode_image_bytes(*bytes, lower_ext);
  if (!decoded) return decoded.error();
  if (Status s = scope.reserve(decoded->pixels.size()); !s) return s.error();
  return fit_within(apply_exif_orientation(std::move(*decoded), read_exif_orientation(*bytes)), edge);
}

Result<std::string> encode_preview_jpeg(const RgbImage& image, int quality, std::string_view trailer) {
  auto encoded = encode_jpeg(image, quality, ChromaSampling::k420);
  if (!encoded) return encoded.error();
  // The trailer goes after the JPEG data, so it forms the file's last bytes, which is where
  // loupe_cache_valid looks for the marker.
  encoded->append(trailer);
  return std::move(*encoded);
}

bool write_preview_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_atomic(path, bytes);
}

std::uint64_t now_us() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Integer division truncates: a start 2500 microseconds ago gives 2.
std::uint64_t elapsed_ms(std::uint64_t start_us) { return (now_us() - start_us) / 1000; }

}  // namespace lumvane::thumbnails

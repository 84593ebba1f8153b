/*
 * Turns a photo path into export input, choosing the raw, JPEG or general decoder by lower-case
 * extension, with every route sized to the budget from export_decode_budget. A JPEG may skip
 * decoding: when pass-through is allowed and the frame already fits the budget,
 * prepare_jpeg_passthrough either returns coded data to write or hands the bytes back. Bytes
 * handed back go through the same decode as a refused pass-through. Both JPEG routes share
 * decode_jpeg_bytes_for_export, so orientation and fitting match.
 */
#include "export/export_source.h"

#include <algorithm>
#include <string>

#include "base/memory_budget.h"
#include "export/export_source_internal.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/photo_file_read.h"
#include "thumbnails/photo_file_types.h"
#include "thumbnails/preview_render.h"

namespace lumvane::exporting {

Result<thumbnails::RgbImage> decode_jpeg_bytes_for_export(std::string_view bytes, std::uint32_t budget,
                                                          std::uint32_t untagged) {
  // The budget picks the reduced decode size; fit_within below then brings the upright result
  // within the budget square.
  auto image = thumbnails::decode_jpeg_scaled(bytes, budget);
  if (!image) return Error{"JPEG turbo decode failed: " + image.message()};
  // A missing EXIF tag falls back to `untagged`, which is 1 for a JPEG file, so its pixels stay as
  // decoded.
  const std::uint32_t orientation = thumbnails::find_exif_orientation(bytes).value_or(untagged);
  return thumbnails::fit_within(thumbnails::apply_exif_orientation(std::move(*image), orientation), budget);
}

Result<thumbnails::RgbImage> decode_jpeg_for_export(const std::filesystem::path& path, std::uint32_t budget) {
  base::MemoryScope decode_memory;
  auto bytes = thumbnails::read_photo_bytes(path);
  if (!bytes) return Error{"Failed to read JPEG: " + bytes.message()};
  return decode_jpeg_bytes_for_export(*bytes, budget, 1);
}

Result<SourceImage> load_export_source(const std::filesystem::path& path, const ExportSettingsDto& settings,
                                       double crop_factor, PassThrough pass_through) {
  const std::string ext = thumbnails::lowercase_extension(path).value_or("");
  if (!thumbnails::is_supported_photo_extension(ext)) return Error{"Unsupported image format: " + ext};
  const std::uint32_t budget = export_decode_budget(settings, crop_factor);
  // Reading and decoding the photo count as one decode of the memory budget.
  base::MemoryScope decode_memory;
  if (thumbnails::is_raw_extension(ext)) return decode_raw_for_export(path, budget, pass_through);

  if (thumbnails::is_jpeg_extension(ext)) {
    if (pass_through == PassThrough::kRefused) {
      auto image = decode_jpeg_for_export(path, budget);
      if (!image) return image.error();
      return SourceImage(std::move(*image));
    }
    auto bytes = thumbnails::read_photo_bytes(path);
    if (!bytes) return Error{"Failed to read JPEG: " + bytes.message()};
    const auto size = thumbnails::read_image_dimensions(*bytes);
    // Pass-through is tried only when no downscale is needed. With budget 4000, a 6000x4000 frame
    // (long edge 6000) is decoded and shrunk, while a 3000x2000 frame may be written as it is. An
    // unreadable size also goes to decoding.
    if (size && budget >= std::max(size->first, size->second)) {
      auto prepared = prepare_jpeg_passthrough(std::move(*bytes));
      // When preparation refuses, it returns the same bytes. They are moved back into `bytes`, so
      // the decode below reads them without a second file read.
      if (auto* ready = std::get_if<PassThroughJpeg>(&prepared)) return SourceImage(std::move(*ready));
      *bytes = std::move(std::get<std::string>(prepared));
    }
    auto image = decode_jpeg_bytes_for_export(*bytes, budget, 1);
    if (!image) return image.error();
    return SourceImage(std::move(*image));
  }

  // Other supported types get no EXIF turn; only fit_within bounds them.
  auto image = thumbnails::decode_image_file(path);
  if (!image) return Error{"Failed to decode image: " + image.message()};
  return SourceImage(thumbnails::fit_within(std::move(*image), budget));
}

}  // namespace lumvane::exporting

/*
 * Encodes export images and writes them to disk. Each write goes through write_export_bytes as an
 * atomic replace with mode 0644 and no disk sync. JPEG encodes at 4:2:0 chroma. Export JPEG
 * quality is rounded to a step of ten, TIFF and PNG ignore quality, and any other type is refused
 * after parent folders have been made.
 */
#include "export/export_encode.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "export/png_tiff_encode.h"
#include "thumbnails/jpeg_encode.h"

namespace lumvane::exporting {
namespace {

constexpr mode_t kExportFileMode = 0644;

Status create_parent_folders(const std::filesystem::path& path) {
  // A bare file name has no parent, so there is nothing to create.
  if (!path.has_parent_path()) return Status::ok();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return base::io_error(ec.value());
  return Status::ok();
}

}  // namespace

int export_jpeg_quality(std::uint8_t quality) {
  // Clamps, then rounds to the nearest ten: 0 gives 10, 84 gives 80, 85 gives 90, 255 gives 100.
  const int q = std::clamp<int>(quality, 10, 100);
  return 10 * ((q + 5) / 10);
}

Status write_export_bytes(const std::filesystem::path& path, std::string_view bytes) {
  // Exports can be made again from their originals: the rename keeps readers
  // from half a file, and skipping the sync keeps a batch at copy speed.
  return base::write_file_atomically(path, bytes, kExportFileMode, base::FileSync::kCacheOnly);
}

// The quality is passed through as given, not rounded; direct uploads use this with a quality from
// 1 to 100.
Status encode_jpeg_file(const thumbnails::RgbImage& image, const std::filesystem::path& path, std::uint8_t quality) {
  auto bytes = thumbnails::encode_jpeg(image, quality, thumbnails::ChromaSampling::k420);
  if (!bytes) return Error{"JPEG turbo encode failed: " + bytes.message()};
  return write_export_bytes(path, *bytes);
}

Status encode_export_image(const thumbnails::RgbImage& image, const std::filesystem::path& path,
                           ExportImageType type, std::uint8_t quality) {
  // Parent folders are created for every type, including one refused below.
  if (Status s = create_parent_folders(path); !s) return s;
  Result<std::string> bytes = Error{};
  switch (type) {
    case ExportImageType::kJpg:
      // Only JPEG uses quality; the TIFF and PNG encoders are not given it.
      return encode_jpeg_file(image, path, static_cast<std::uint8_t>(export_jpeg_quality(quality)));
    case ExportImageType::kTif: bytes = encode_tiff(image); break;
    case ExportImageType::kPng: bytes = encode_png(image); break;
    default: return Error{"Unsupported export encode type: " + std::string(display_name(type))};
  }
  if (!bytes) return bytes.error();
  return write_export_bytes(path, *bytes);
}

}  // namespace lumvane::exporting

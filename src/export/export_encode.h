// Writing an exported image made from pixels: JPEG, PNG or TIFF, 8-bit RGB,
// with no metadata (orientation is already in the pixels). Every file goes
// through a temporary name in its folder and a rename, so no reader meets
// half a file. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "export/export_settings.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::exporting {

// The JPEG quality `encode_export_image` writes for a settings quality:
// held to 10..100, then rounded to a multiple of ten, halves up.
int export_jpeg_quality(std::uint8_t quality);

// Writes `image` as `type` (jpg at export_jpeg_quality, tif, png) to `path`,
// creating missing folders first (their I/O text alone on failure). Errors:
// "Unsupported export encode type: <display name>" for any other type, the
// JPEG errors below, or the PNG or TIFF codec's text as it is.
Status encode_export_image(const thumbnails::RgbImage& image, const std::filesystem::path& path,
                           ExportImageType type, std::uint8_t quality);

// Writes `image` as a baseline JPEG at exactly `quality`, 4:2:0. Errors:
// "JPEG turbo encode failed: " and the codec's text, or the I/O text.
Status encode_jpeg_file(const thumbnails::RgbImage& image, const std::filesystem::path& path, std::uint8_t quality);

// Writes `bytes` whole to `path` (temporary name and rename); the I/O text on
// failure.
Status write_export_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumvane::exporting

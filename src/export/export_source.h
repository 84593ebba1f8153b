// A photo made ready for export: upright 8-bit RGB no larger than the export
// needs, or, when nothing is to change, JPEG data to write as it is (the
// file's own, or a raw's embedded preview). Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <variant>

#include "base/result.h"
#include "export/export_settings.h"
#include "export/jpeg_passthrough.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::exporting {

using SourceImage = std::variant<thumbnails::RgbImage, PassThroughJpeg>;

// Whether JPEG data may be written unchanged (no saved edit, output jpg).
enum class PassThrough { kAllowed, kRefused };

// Chooses the decoder by the lower-case extension; the pixels fit
// export_decode_budget(settings, crop_factor) square. Errors: "Unsupported
// image format: <ext>" (ext empty when the name has none), then those of the
// decoders below, or "Failed to decode image: " and the codec's text for the
// other image types (no EXIF orientation is applied to those).
Result<SourceImage> load_export_source(const std::filesystem::path& path, const ExportSettingsDto& settings,
                                       double crop_factor, PassThrough pass_through);

// A JPEG file decoded at a reduced DCT scale, turned upright by its EXIF
// orientation, fitted to budget. Errors: "Failed to read JPEG: " and the I/O
// text, "JPEG turbo decode failed: " and the codec's text.
Result<thumbnails::RgbImage> decode_jpeg_for_export(const std::filesystem::path& path, std::uint32_t budget);

// A camera raw file. Its embedded preview is written as it is when pass-
// through is allowed, it fits the budget and its long edge J is within 10 %
// of the sensor's (J + J / 10 >= sensor edge); it is decoded when it covers
// min(budget, sensor long edge). Otherwise the sensor is decoded: at half
// size when that covers the same edge, else whole. A preview without its own
// orientation tag takes the raw's flip. Errors: "LibRaw open failed: ",
// "LibRaw half_size failed: " or "LibRaw full_size failed: " each with the
// decoder's text, "LibRaw half_size RGB buffer invalid".
Result<SourceImage> decode_raw_for_export(const std::filesystem::path& path, std::uint32_t budget,
                                          PassThrough pass_through);

}  // namespace lumvane::exporting

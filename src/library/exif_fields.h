// The EXIF step of metadata extraction: which tag fills which field, and in
// which form, read through exiv2 from a file or from bytes in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "library/photo_metadata.h"

namespace Exiv2 {
class ExifData;
}

namespace lumvane::library {

// Fills each field of `record` that is still absent and that the primary
// image's TIFF and EXIF tags provide; present fields are never overwritten.
// A numeric tag of another type than the one expected counts as absent.
void read_exif_fields(const Exiv2::ExifData& exif, PhotoMetadata& record);

// Reads the EXIF data of the file (JPEG, TIFF-based raw and the other
// containers exiv2 knows) and runs read_exif_fields. A file that cannot be
// opened or parsed leaves the record as it was. Thread-safe.
void read_exif_fields_from_file(const std::filesystem::path& path, PhotoMetadata& record);

// The same for a file held in memory (the JPEG a raw file embeds).
void read_exif_fields_from_bytes(std::span<const std::uint8_t> bytes, PhotoMetadata& record);

}  // namespace lumvane::library

// EXIF and TIFF metadata of a photo: the fields the library stores and the
// orientation the previews turn by.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "library/exif_fields.h"
#include "library/photo_metadata.h"
#include "thumbnails/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lumvane::thumbnails::read_exif_orientation(std::string_view(reinterpret_cast<const char*>(data), size));
  lumvane::library::PhotoMetadata record;
  lumvane::library::read_exif_fields_from_bytes(std::span<const std::uint8_t>(data, size), record);
  return 0;
}

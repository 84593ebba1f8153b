#include "library/photo_metadata_extract.h"

#include "library/exif_fields.h"

namespace lumvane::library {

PhotoMetadataResult extract_photo_metadata(const std::filesystem::path& path, std::string_view format_hint,
                                           const thumbnails::PreviewSink* sink) {
  (void)format_hint;
  (void)sink;
  PhotoMetadataResult result;
  read_exif_fields_from_file(path, result.metadata);
  return result;
}

}  // namespace lumvane::library

// extract_photo_metadata: the fields of one photo from its three sources,
// each field from the first source that knows it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "library/photo_metadata.h"

namespace lumvane::thumbnails {
struct PreviewSink;
struct RawMetadataFields;
}  // namespace lumvane::thumbnails

namespace lumvane::library {

struct PhotoMetadataResult {
  PhotoMetadata metadata;
  // The fast preview written on the way: only with a sink, for a raw file
  // with an embedded JPEG.
  std::optional<std::filesystem::path> fast_preview_path;
};

// Reads the file's EXIF data; then, for a raw file or when make, model or
// size is still unknown, the raw decoder's metadata and the EXIF data of the
// JPEG it embeds (never pixels); then the size from a standard image's header.
// `format_hint` (the stored format) stands in for a missing extension. Never
// fails: a source that cannot be read is skipped. Thread-safe.
PhotoMetadataResult extract_photo_metadata(const std::filesystem::path& path, std::string_view format_hint,
                                           const thumbnails::PreviewSink* sink);

// Fills each field still absent from the raw decoder's metadata: the shutter
// in the raw text form, the orientation from the flip. The capture time is
// never taken from the raw decoder.
void fill_from_raw_metadata(const thumbnails::RawMetadataFields& raw, PhotoMetadata& record);

}  // namespace lumvane::library

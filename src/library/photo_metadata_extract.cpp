/*
 * Gathers a photo's metadata from up to three sources in turn. Each source fills only the fields
 * still absent. The first source is the EXIF read from the file itself. The second is the raw
 * decoder's fields and the EXIF of the JPEG a raw file embeds, read for a raw extension or when
 * make, model, width or height is still missing. The third is a standard image's header, used only
 * for the pixel size. The embedded JPEG is fetched only when a preview sink was given or one of
 * serial, lens serial, artist, lens or orientation is missing. When a sink is given, that JPEG is
 * also written as the fast preview.
 */
#include "library/photo_metadata_extract.h"

#include <string>

#include "base/unicode_case.h"
#include "base/unicode_trim.h"
#include "library/exif_display_text.h"
#include "library/exif_fields.h"
#include "library/image_header_size.h"
#include "library/photo_file_types.h"
#include "thumbnails/fast_preview.h"
#include "thumbnails/orientation.h"
#include "thumbnails/raw_decode.h"

namespace lumvane::library {

namespace {

// A path with an extension uses it. Only an extension-less path falls back to the hint, trimmed
// and lowercased, so hint " NEF " yields "nef".
std::string effective_extension(const std::filesystem::path& path, std::string_view format_hint) {
  if (auto ext = lowercase_extension(path)) return *std::move(ext);
  return base::to_lower_ascii(base::trim_unicode_whitespace(format_hint));
}

// Earlier sources win: a field already set is never overwritten, and an absent value never clears
// one.
template <class T>
void fill(std::optional<T>& field, const std::optional<T>& value) {
  if (!field && value) field = value;
}

// True when any of make, model, width or height is unknown, which sends even a non-raw file to the
// raw decoder.
bool lacks_identity_or_size(const PhotoMetadata& m) {
  return !m.camera_make || !m.camera_model || !m.width || !m.height;
}

bool lacks_embedded_jpeg_fields(const PhotoMetadata& m) {
  return !m.body_serial || !m.lens_serial || !m.artist || !m.lens || !m.orientation;
}

// The raw decoder's metadata, then the EXIF data of the JPEG it embeds; the
// handle never decodes pixels here.
void read_raw_sources(const std::filesystem::path& path, const thumbnails::PreviewSink* sink,
                      PhotoMetadataResult& result) {
  auto handle = thumbnails::raw_open(path);
  if (!handle) return;
  PhotoMetadata& m = result.metadata;
  if (auto fields = thumbnails::raw_metadata(*handle)) fill_from_raw_metadata(*fields, m);

  // The embedded JPEG serves only the sink and the fields below: without
  // either there is nothing to read it for.
  if (!sink && !lacks_embedded_jpeg_fields(m)) return;
  auto thumb = thumbnails::raw_jpeg_thumb(*handle);
  if (!thumb) return;
  if (sink) {
    result.fast_preview_path =
        thumbnails::write_preview_jpeg(sink->previews_dir, sink->album_id, sink->source_path, thumb->bytes);
  }
  // Tested again because fill_from_raw_metadata may have filled some of these fields since the
  // earlier test.
  if (lacks_embedded_jpeg_fields(m)) {
    read_exif_fields_from_bytes(
        {reinterpret_cast<const std::uint8_t*>(thumb->bytes.data()), thumb->bytes.size()}, m);
    if (!m.orientation) {
      // A zero orientation there is no orientation at all.
      if (const std::uint32_t o = thumbnails::read_exif_orientation(thumb->bytes); o != 0) m.orientation = o;
    }
  }
}

}  // namespace

void fill_from_raw_metadata(const thumbnails::RawMetadataFields& raw, PhotoMetadata& m) {
  fill(m.camera_make, raw.make);
  fill(m.camera_model, raw.model);
  fill(m.lens, raw.lens);
  fill(m.lens_serial, raw.lens_serial);
  fill(m.body_serial, raw.body_serial);
  fill(m.artist, raw.artist);
  if (!m.width && raw.width) m.width = *raw.width;
  if (!m.height && raw.height) m.height = *raw.height;
  fill(m.iso, raw.iso);
  fill(m.aperture, raw.aperture);
  fill(m.focal_length, raw.focal_length);
  if (!m.orientation) m.orientation = thumbnails::flip_to_exif_orientation(raw.flip);
  if (!m.shutter_speed && raw.shutter) m.shutter_speed = raw_shutter_text(*raw.shutter);
}

PhotoMetadataResult extract_photo_metadata(const std::filesystem::path& path, std::string_view format_hint,
                                           const thumbnails::PreviewSink* sink) {
  PhotoMetadataResult result;
  PhotoMetadata& m = result.metadata;
  read_exif_fields_from_file(path, m);

  const std::string ext = effective_extension(path, format_hint);
  // A non-raw file whose EXIF already names make, model and both sizes never opens the raw
  // decoder.
  if (is_raw_extension(ext) || lacks_identity_or_size(m)) read_raw_sources(path, sink, result);

  // The header is the last resort and only for standard image extensions. Each missing dimension
  // is filled on its own, so a width found earlier stays beside a header height.
  if ((!m.width || !m.height) && is_standard_image_extension(ext)) {
    if (const auto size = read_header_size(path, ext)) {
      if (!m.width) m.width = size->first;
      if (!m.height) m.height = size->second;
    }
  }
  return result;
}

}  // namespace lumvane::library

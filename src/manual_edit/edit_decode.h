// A photo becomes the base of an edit session: from its fit loupe preview
// when one exists, else from its HQ preview (made now if need be), else, for
// the standard image types, from the file itself. Camera raw data is never
// developed here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::manual_edit {

struct EditDecode {
  thumbnails::RgbImage image;  // upright
  // A file that already shows the photo: the preview decoded, or the photo
  // itself when a JPEG was decoded directly; none for other direct decodes.
  std::optional<std::filesystem::path> seed;
  bool is_raw = false;  // always false: raw photos open from their previews
};

// Errors: "Unsupported image format: <ext>", "Failed to open Fit preview:
// <text>", "Failed to open HQ preview: <text>", "Failed to decode image:
// <text>", or the raw-without-preview text. May make the photo's HQ preview
// on the way. Thread-safe.
Result<EditDecode> decode_image_for_edit(const std::filesystem::path& previews_root, std::int64_t album_id,
                                         const std::string& photo_path);

}  // namespace lumvane::manual_edit

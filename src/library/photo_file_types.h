// The photo file types as the library uses them. They are defined with the
// decoders, one layer down, so that both read the same extension lists.
#pragma once

#include "thumbnails/photo_file_types.h"

namespace lumvane::library {

using thumbnails::is_jpeg_extension;
using thumbnails::is_raw_extension;
using thumbnails::is_standard_image_extension;
using thumbnails::is_supported_photo_extension;
using thumbnails::is_supported_photo_path;
using thumbnails::lowercase_extension;

}  // namespace lumvane::library

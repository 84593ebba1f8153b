// The files that show an edited photo: preview JPEGs, the crop view in the
// album's preview folder and the bare RGBA live frame. Each is written whole
// through a temporary file and a rename. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_image.h"

namespace lumvane::manual_edit {

inline constexpr int kFullPreviewQuality = 90;
inline constexpr int kSettledPreviewQuality = 75;

// Baseline JPEG of the image as RGB; quality above 100 counts as 100, 0 as 1.
// Creates missing folders. Errors: the system's or the encoder's text.
Status write_jpeg_file(const EditImage& image, const std::filesystem::path& path, int quality);

// The photo's crop view ("<key>_view.jpg" in the album's preview folder):
// written at quality 75 when the settings crop or rotate, its path returned;
// otherwise the file is removed. None for a removal or a failed write.
std::optional<std::filesystem::path> write_crop_view(const std::filesystem::path& previews_root, std::int64_t album_id,
                                                     const std::filesystem::path& photo_path, const EditImage& image,
                                                     const DevelopAdjustments& adjustments);

// The bare pixels as RGBA (alpha 255 where the image has none): width x
// height x 4 bytes, rows top first, no header. Errors: the system's text.
Status write_raw_rgba(const EditImage& image, const std::filesystem::path& path);

}  // namespace lumvane::manual_edit

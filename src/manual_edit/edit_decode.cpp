/*
 * Chooses the image an edit session starts from, in order: the photo's Fit loupe preview when that
 * file exists, else an HQ preview from generate_preview, else a direct decode for standard image
 * types. Any other supported type ends with the fixed raw-without-preview message. The helper
 * decodes a preview and puts the caller's prefix on its error, so each step reports where it
 * failed. Every successful result has is_raw false.
 */
#include "manual_edit/edit_decode.h"

#include <limits>

#include "thumbnails/image_file_decode.h"
#include "thumbnails/photo_file_types.h"
#include "thumbnails/preview_cache.h"
#include "thumbnails/preview_render.h"
#include "thumbnails/thumbnail_generate.h"

namespace lumvane::manual_edit {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRawWithoutPreview =
    "Could not decode image for Manual Edit (Fit/HQ preview missing for RAW). Wait for previews or re-import with "
    "generatePreviews enabled.";

// Preview files are written upright, so they are decoded as they stand.
Result<EditDecode> decode_preview(const fs::path& preview, const char* failure_prefix) {
  auto image = thumbnails::decode_image_file(preview);
  if (!image) return Error{failure_prefix + image.message()};
  return EditDecode{std::move(*image), preview, false};
}

}  // namespace

Result<EditDecode> decode_image_for_edit(const fs::path& previews_root, std::int64_t album_id,
                                         const std::string& photo_path) {
  const std::string ext = thumbnails::lowercase_extension(photo_path).value_or("");
  if (!thumbnails::is_supported_photo_extension(ext)) return Error{"Unsupported image format: " + ext};

  const auto fit = thumbnails::loupe_cache_path(previews_root, album_id, photo_path, thumbnails::LoupeTier::kFit);
  std::error_code ec;
  // The error_code keeps is_regular_file from throwing, and an error counts as "no Fit file". A
  // Fit file that exists but fails to decode returns its error and does not go on to try HQ.
  if (fit && fs::is_regular_file(*fit, ec)) return decode_preview(*fit, "Failed to open Fit preview: ");

  // When generate_preview gives nothing, the reason is dropped and the direct decode is tried.
  if (auto hq = thumbnails::generate_preview(previews_root, album_id, photo_path)) {
    return decode_preview(hq->preview_path, "Failed to open HQ preview: ");
  }

  // A supported type that is not a standard image type stops here, because neither preview was
  // found or made.
  if (!thumbnails::is_standard_image_extension(ext)) return Error{kRawWithoutPreview};
  // Crops and masks are given in the displayed frame, so the base is upright.
  auto image = thumbnails::decode_standard_photo(photo_path, ext, std::numeric_limits<std::uint32_t>::max());
  if (!image) return Error{"Failed to decode image: " + image.message()};
  std::optional<fs::path> seed;
  // Only a JPEG uses the photo file itself as its seed. Other direct decodes leave seed empty, so
  // open_session copies nothing for them.
  if (thumbnails::is_jpeg_extension(ext)) seed = fs::path(photo_path);
  return EditDecode{std::move(*image), std::move(seed), false};
}

}  // namespace lumvane::manual_edit

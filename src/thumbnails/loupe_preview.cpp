/*
 * Renders and caches the two loupe tiers of a photo, and renders the same image in memory for
 * editing. render_loupe_preview enters the album's previews, computes the cache path, and gives
 * render_once that path, a validity check and a renderer, so an existing valid file is used
 * without rendering. RAW photos first write their embedded JPEG as the album preview. For the fit
 * tier they use that JPEG when it is large enough, and otherwise fall back to LibRaw's half-size
 * decode. Standard photos are decoded straight to the tier's edge.
 */
#include "thumbnails/loupe_preview.h"

#include <algorithm>
#include <limits>

#include "base/memory_budget.h"
#include "base/debug_log.h"
#include "thumbnails/album_preview_gate.h"
#include "thumbnails/fast_preview.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/photo_file_types.h"
#include "thumbnails/preview_render.h"
#include "thumbnails/raw_decode.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

// An embedded JPEG this large or larger serves the fit tier directly.
constexpr std::uint32_t kEmbeddedFitMinEdge = 2047;

// The longest edge a tier may have, and the JPEG quality it is encoded at.
struct TierSpec {
  std::uint32_t edge;
  int quality;
};

// The one-to-one tier's edge is the largest uint32, so fitting never shrinks it.
TierSpec spec_of(LoupeTier tier) {
  return tier == LoupeTier::kFit ? TierSpec{kFitEdge, 75} : TierSpec{std::numeric_limits<std::uint32_t>::max(), 85};
}

// A path with no extension is not RAW.
bool is_raw_path(const std::string& file_path) {
  auto ext = lowercase_extension(file_path);
  return ext && is_raw_extension(*ext);
}

// The larger of the sizes LibRaw reports and the JPEG header's longer side.
std::uint32_t embedded_edge(const RawJpegThumb& thumb) {
  // Clamping to 0 before the unsigned cast turns a negative reported size into 0 rather than a
  // huge edge.
  std::uint32_t edge = static_cast<std::uint32_t>(std::max({thumb.width, thumb.height, 0}));
  // The header may report more than LibRaw does: reported 1600 × 1067 and a header of 6000 × 4000
  // give 6000.
  if (auto size = read_image_dimensions(thumb.bytes)) edge = std::max({edge, size->first, size->second});
  return edge;
}

// Orientation comes from the embedded JPEG's own EXIF, applied after decoding and before the final
// fit.
std::optional<RgbImage> decode_embedded(const RawJpegThumb& thumb, std::uint32_t edge) {
  auto decoded = decode_jpeg_scaled(thumb.bytes, edge);
  if (!decoded) return std::nullopt;
  return fit_within(apply_exif_orientation(std::move(*decoded), read_exif_orientation(thumb.bytes)), edge);
}

// Rejects an empty image, or a buffer shorter than width × height × 3 bytes. The orientation comes
// from LibRaw's flip value, not from EXIF.
std::optional<RgbImage> decode_half_size(RawHandle& handle, std::int32_t flip) {
  auto half = raw_half_size_rgb(handle);
  if (!half || half->width == 0 || half->height == 0) return std::nullopt;
  auto bytes = checked_image_bytes(half->width, half->height, RgbImage::kChannels);
  if (!bytes || half->pixels.size() < *bytes) return std::nullopt;
  RgbImage image{.width = half->width, .height = half->height, .pixels = std::move(half->pixels)};
  // Drops any bytes beyond width × height × 3, so the buffer size matches the image exactly.
  image.pixels.resize(*bytes);
  return apply_libraw_flip(std::move(image), flip);
}

// The embedded JPEG is written as the album preview whenever there is one, whatever the tier. A
// failed embedded decode or write falls through to the half-size decode.
bool render_raw_loupe(const fs::path& previews_root, std::int64_t album_id, const std::string& file_path,
                      LoupeTier tier, const fs::path& target) {
  const TierSpec spec = spec_of(tier);
  auto handle = raw_open(file_path);
  if (!handle) return false;
  const std::int32_t flip = rawshim_flip(handle->get());
  if (auto thumb = raw_jpeg_thumb(*handle)) {
    write_preview_jpeg(previews_root, album_id, file_path, thumb->bytes);
    // Strictly greater than 2047: an embedded 2048-pixel JPEG qualifies, a 1920-pixel one does
    // not.
    if (tier == LoupeTier::kFit && embedded_edge(*thumb) > kEmbeddedFitMinEdge) {
      if (auto image = decode_embedded(*thumb, kFitEdge)) {
        if (encode_and_write_loupe(*image, target, spec.quality, LoupeMarker::kAppend)) return true;
      }
    }
  }
  // The one-to-one tier always comes here, so its size is half the sensor's.
  auto image = decode_half_size(*handle, flip);
  if (!image) return false;
  // Only the fit tier is shrunk; one-to-one keeps the whole half-size image.
  if (tier == LoupeTier::kFit) image = fit_within(std::move(*image), kFitEdge);
  return encode_and_write_loupe(*image, target, spec.quality, LoupeMarker::kAppend).has_value();
}

bool render_standard_loupe(const std::string& file_path, const std::string& ext, LoupeTier tier,
                           const fs::path& target) {
  // For one-to-one, the edge passed to the decoder is the largest uint32, which means full size.
  const TierSpec spec = spec_of(tier);
  auto image = decode_standard_photo(file_path, ext, spec.edge);
  return image && encode_and_write_loupe(*image, target, spec.quality, LoupeMarker::kNone).has_value();
}

}  // namespace

Result<LoupeTier> parse_loupe_tier(std::string_view text) {
  if (text == "fit") return LoupeTier::kFit;
  // Three spellings are accepted for one-to-one, but loupe_tier_wire_name only ever produces
  // "oneToOne".
  if (text == "oneToOne" || text == "one_to_one" || text == "1x1") return LoupeTier::kOneToOne;
  return Error{"Invalid loupe preview tier: " + std::string(text)};
}

std::string loupe_tier_wire_name(LoupeTier tier) { return tier == LoupeTier::kFit ? "fit" : "oneToOne"; }

std::optional<fs::path> lookup_loupe_preview(const fs::path& previews_root, std::int64_t album_id,
                                             const std::string& file_path, LoupeTier tier) {
  auto pass = enter_album_previews(previews_root, album_id);
  if (!pass) return std::nullopt;
  auto path = loupe_cache_path(previews_root, album_id, file_path, tier);
  // The validity check depends on whether the photo is RAW, because the loupe marker counts only
  // for RAW files.
  if (!path || !loupe_cache_valid(is_raw_path(file_path), *path)) return std::nullopt;
  return path;
}

std::optional<fs::path> render_loupe_preview(const fs::path& previews_root, std::int64_t album_id,
                                             const std::string& file_path, LoupeTier tier) {
  // Decoding the photo counts as one decode of the budget until this ends.
  base::MemoryScope decode_memory;
  auto pass = enter_album_previews(previews_root, album_id);
  if (!pass) return std::nullopt;
  auto target = loupe_cache_path(previews_root, album_id, file_path, tier);
  if (!target) return std::nullopt;
  // With no extension, the type is the empty string, which is neither RAW nor standard, so the
  // renderer returns false.
  const std::string ext = lowercase_extension(file_path).value_or("");
  const bool raw = is_raw_extension(ext);
  const bool ok = loupe_renders().render_once(
      *target, [raw](const fs::path& p) { return loupe_cache_valid(raw, p); },
      [&] {
        if (raw) return render_raw_loupe(previews_root, album_id, file_path, tier, *target);
        if (is_standard_image_extension(ext)) return render_standard_loupe(file_path, ext, tier, *target);
        // Unsupported types render nothing, and the call returns none.
        return false;
      });
  if (!ok) return std::nullopt;
  base::push_debug_log("[loupe] " + loupe_tier_wire_name(tier) + " ready album=" + std::to_string(album_id) +
                       " path=" + file_path);
  return target;
}

std::optional<fs::path> encode_and_write_loupe(const RgbImage& image, const fs::path& path, int quality,
                                               LoupeMarker marker) {
  // An empty marker view means nothing is appended after the JPEG data.
  auto bytes = encode_preview_jpeg(image, quality, marker == LoupeMarker::kAppend ? kLoupeMarker : std::string_view{});
  if (!bytes || !write_preview_file(path, *bytes)) return std::nullopt;
  return path;
}

// Uses the same RAW threshold as the fit render, but decodes the embedded JPEG or the half-size
// image to max_edge instead of kFitEdge.
std::optional<RgbImage> render_loupe_for_edit(const fs::path& file_path, std::uint32_t max_edge) {
  // Decoding the photo counts as one decode of the budget until this ends.
  base::MemoryScope decode_memory;
  const std::string ext = lowercase_extension(file_path).value_or("");
  if (is_raw_extension(ext)) {
    auto handle = raw_open(file_path);
    if (!handle) return std::nullopt;
    const std::int32_t flip = rawshim_flip(handle->get());
    auto thumb = raw_jpeg_thumb(*handle);
    // A failed embedded decode returns none here; unlike render_raw_loupe, it does not fall back
    // to the half-size decode.
    if (thumb && embedded_edge(*thumb) > kEmbeddedFitMinEdge) return decode_embedded(*thumb, max_edge);
    auto image = decode_half_size(*handle, flip);
    if (!image) return std::nullopt;
    return fit_within(std::move(*image), max_edge);
  }
  if (!is_standard_image_extension(ext)) return std::nullopt;
  auto image = decode_standard_photo(file_path, ext, max_edge);
  if (!image) return std::nullopt;
  return std::move(*image);
}

nlohmann::ordered_json loupe_ready_payload(std::int64_t album_id, const std::string& file_path,
                                           const fs::path& preview_path, LoupeTier tier) {
  // ordered_json keeps the keys in insertion order in the event payload.
  nlohmann::ordered_json payload;
  payload["albumId"] = album_id;
  payload["filePath"] = file_path;
  payload["previewPath"] = preview_path.string();
  payload["tier"] = loupe_tier_wire_name(tier);
  return payload;
}

}  // namespace lumvane::thumbnails

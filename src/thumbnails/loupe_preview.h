// Loupe previews: the fit rendition (longer side at most 2048, quality 75)
// and the one-to-one rendition (no size limit, RAW photos at half sensor
// size, quality 85), cached as "<key>_fit.jpg" and "<key>_1x1.jpg". Files of
// RAW photos end with the loupe marker and count only with it. Every file is
// written whole through a temporary name. Thread-safe; renders of one file
// are serialised, others run in parallel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "thumbnails/decoded_image.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::thumbnails {

inline constexpr const char* kLoupePreviewReadyEvent = "loupe-preview-ready";
inline constexpr std::uint32_t kFitEdge = 2048;

// "fit"; "oneToOne", "one_to_one" or "1x1", case-sensitive. Error:
// "Invalid loupe preview tier: <text>".
Result<LoupeTier> parse_loupe_tier(std::string_view text);
// "fit" or "oneToOne".
std::string loupe_tier_wire_name(LoupeTier tier);

// The tier's usable cache file, or none (creates the album folder; never
// renders). None for a retired album.
std::optional<std::filesystem::path> lookup_loupe_preview(const std::filesystem::path& previews_root,
                                                          std::int64_t album_id, const std::string& file_path,
                                                          LoupeTier tier);

// Makes (or finds) the tier's cache file; none when the photo is of no
// supported type, its album is retired, or the render fails (silently).
// Also the analysis-image loader's way to the fit file.
std::optional<std::filesystem::path> render_loupe_preview(const std::filesystem::path& previews_root,
                                                          std::int64_t album_id, const std::string& file_path,
                                                          LoupeTier tier);

enum class LoupeMarker { kNone, kAppend };

// The image as JPEG at `quality`, with the loupe marker after the JPEG data
// when asked, written whole over any file at `path`.
std::optional<std::filesystem::path> encode_and_write_loupe(const RgbImage& image, const std::filesystem::path& path,
                                                            int quality, LoupeMarker marker);

// The fit render's decision tree without files, for the edit session's
// zoom window: the image upright and fitted within max_edge, or none.
std::optional<RgbImage> render_loupe_for_edit(const std::filesystem::path& file_path, std::uint32_t max_edge);

// The "loupe-preview-ready" payload {albumId, filePath, previewPath, tier}.
nlohmann::ordered_json loupe_ready_payload(std::int64_t album_id, const std::string& file_path,
                                           const std::filesystem::path& preview_path, LoupeTier tier);

}  // namespace lumvane::thumbnails

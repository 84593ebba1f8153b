// Making a photo's two grid thumbnails: the fast step (cut from a thumbnail
// the photo already holds, then handed on for the upgrade) and the
// high-quality step, which returns "<key>.jpg" made by the cheapest strategy
// that works. Every file is written whole through a temporary name. All
// functions are thread-safe; two HQ renders of one file never overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_writer.h"
#include "thumbnails/decoded_image.h"
#include "thumbnails/preview_events.h"
#include "thumbnails/thumbnail_queue.h"

namespace lumvane::thumbnails {

inline constexpr std::uint32_t kThumbnailEdge = 480;
inline constexpr int kThumbnailQuality = 75;

struct PreviewResult {
  std::filesystem::path preview_path;  // the ".jpg" file
  // "fast-promote", "jpeg-thumb-promote", "jpeg-thumb" or "half-size" for a
  // RAW photo rendered now; none for a standard photo or a cached file.
  std::optional<std::string> strategy;
  bool cached = false;  // the file existed before the call
  std::uint64_t total_ms = 0;
  std::uint64_t open_ms = 0;
  std::uint64_t extract_ms = 0;
  std::uint64_t bake_ms = 0;
  std::uint64_t encode_ms = 0;
  std::uint64_t write_ms = 0;
  std::uint64_t bake_write_ms = 0;
  std::uint64_t raw_to_jpeg_ms = 0;
};

// The fast step of one job: announces the HQ thumbnail when it exists (and
// stops); else makes the fast thumbnail from an embedded one where it can,
// announces it, and queues the job on the HQ queue. A photo of no supported
// type, or of a retired album, is skipped. Never fails.
void make_thumbnail(const PreviewEventSink& events, const db::WriteSender& writer,
                    const std::filesystem::path& previews_root, ThumbnailQueue& hq_queue, const ThumbnailJob& job);

// The EXIF thumbnail (IFD1, else IFD0 JPEGInterchangeFormat) from the first
// 256 KiB of the file, else from the whole file; accepted only when it is a
// readable JPEG of at least 32 bytes whose longer side is above 255.
std::optional<std::string> read_exif_thumbnail(const std::filesystem::path& source_path);

// The photo's HQ thumbnail, made now or found; none when none exists after
// the call (unsupported type, retired album, failed render). Logs each
// render; never reports an error.
std::optional<PreviewResult> generate_preview(const std::filesystem::path& previews_root, std::int64_t album_id,
                                              const std::string& source_path);

struct WrittenThumbnail {
  std::filesystem::path path;
  std::uint64_t encode_ms = 0;
  std::uint64_t write_ms = 0;
};

// JPEG quality 75, written whole over any file at `path`.
std::optional<WrittenThumbnail> encode_and_write_thumbnail(const RgbImage& image, const std::filesystem::path& path);

// Whether a raw file's embedded JPEG is worth decoding for the thumbnail:
// its longer side above 479, or no size reported and more than 50,000 bytes.
bool embedded_thumb_worth_decoding(std::int32_t width, std::int32_t height, std::size_t byte_count);

}  // namespace lumvane::thumbnails

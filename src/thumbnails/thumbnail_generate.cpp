/*
 * Produces a photo's grid thumbnails in two steps. make_thumbnail, the fast step, announces an HQ
 * file that already exists. Otherwise it writes a fast file from the EXIF thumbnail, or for RAW
 * from the decoder's embedded JPEG, and hands the job to the HQ queue. generate_preview, the HQ
 * step, renders through thumbnail_renders().render_once keyed by the HQ path. For RAW it tries in
 * turn to promote a full-size fast file, to use the embedded JPEG, and then a half-size demosaic.
 * Each entry point holds a MemoryScope and an album pass for its whole run.
 */
#include "thumbnails/thumbnail_generate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <exiv2/exiv2.hpp>

#include "base/memory_budget.h"
#include "base/debug_log.h"
#include "base/file_io.h"
#include "thumbnails/album_preview_gate.h"
#include "thumbnails/fast_preview.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/photo_file_types.h"
#include "thumbnails/preview_cache.h"
#include "thumbnails/preview_render.h"
#include "thumbnails/raw_decode.h"
#include "thumbnails/thumbnail_announce.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

// The head that is parsed first; when it yields no thumbnail or throws, the whole file is parsed
// instead.
constexpr std::size_t kExifHeadBytes = 262'144;
constexpr std::size_t kMinJpegBytes = 32;
constexpr std::uint32_t kMinExifThumbEdge = 256;
// Used only when the decoder reports no size for its embedded JPEG.
constexpr std::size_t kUnsizedThumbMinBytes = 50'000;

enum class PhotoKind { kRaw, kStandard, kOther };

PhotoKind photo_kind(const std::string& ext) {
  if (is_raw_extension(ext)) return PhotoKind::kRaw;
  if (is_standard_image_extension(ext)) return PhotoKind::kStandard;
  return PhotoKind::kOther;
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Checks for the 0xFF 0xD8 start marker; the size test comes first, so bytes[1] always exists.
bool starts_as_jpeg(std::string_view bytes) {
  return bytes.size() >= kMinJpegBytes && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8;
}

// Example: a 160x120 thumbnail has a longer side of 160, which is under 256, so it is dropped; a
// 320x240 one passes.
std::optional<std::string> accept_exif_thumbnail(std::string bytes) {
  if (!starts_as_jpeg(bytes)) return std::nullopt;
  auto size = read_image_dimensions(bytes);
  if (!size || std::max(size->first, size->second) < kMinExifThumbEdge) return std::nullopt;
  return bytes;
}

std::optional<std::string> thumbnail_in_exif(const Exiv2::ExifData& exif) {
  // IFD1 is tried before IFD0. The first key found with a non-empty data area decides the result,
  // even when accept_exif_thumbnail then rejects it.
  for (const char* key : {"Exif.Thumbnail.JPEGInterchangeFormat", "Exif.Image.JPEGInterchangeFormat"}) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) continue;
    // The reader resolves offset and length against the EXIF block itself
    // and keeps only a range that lies inside it.
    Exiv2::DataBuf area = it->dataArea();
    if (area.size_ <= 0) continue;
    return accept_exif_thumbnail(std::string(reinterpret_cast<const char*>(area.pData_), static_cast<std::size_t>(area.size_)));
  }
  return std::nullopt;
}

std::optional<std::string> exif_thumbnail_of(Exiv2::Image::AutoPtr image) {
  if (image.get() == nullptr) return std::nullopt;
  image->readMetadata();
  return thumbnail_in_exif(image->exifData());
}

std::optional<std::string> read_head(const base::RegularFile& file) {
  std::string head(kExifHeadBytes, '\0');
  // A single pread at offset 0. A short file just gives a shorter head; an empty or unreadable
  // file gives none.
  const ssize_t n = ::pread(file.fd.get(), head.data(), head.size(), 0);
  if (n <= 0) return std::nullopt;
  head.resize(static_cast<std::size_t>(n));
  return head;
}

// A fast thumbnail good enough to stand as the HQ one: a whole JPEG at the
// full thumbnail size (a smaller one would leave the grid blurry for good).
std::optional<std::string> promotable_fast_bytes(const fs::path& fast_path) {
  auto bytes = base::read_file_bytes(fast_path);
  if (!bytes || !starts_as_jpeg(*bytes)) return std::nullopt;
  auto size = read_image_dimensions(*bytes);
  // Example: a 320x240 fast file stays a fast file, while a 640x480 one (longer side at least 480)
  // is copied unchanged as the HQ thumbnail.
  if (!size || std::max(size->first, size->second) < kThumbnailEdge) return std::nullopt;
  return std::move(*bytes);
}

// lap() returns whole milliseconds since the previous lap or since construction, then restarts the
// count. Each lap drops its sub-millisecond remainder.
struct Stopwatch {
  std::uint64_t start = now_us();
  std::uint64_t lap() {
    const std::uint64_t now = now_us();
    const std::uint64_t ms = (now - start) / 1000;
    start = now;
    return ms;
  }
};

// Nothing is baked or encoded here, so the copy time stands for both write_ms and bake_write_ms.
// raw_to_jpeg_ms adds whatever open and extract time the caller already recorded; that is zero for
// the first promotion.
bool copy_as_thumbnail(const std::string& bytes, const fs::path& target, PreviewResult& result, const char* strategy) {
  Stopwatch watch;
  if (!write_preview_file(target, bytes)) return false;
  const std::uint64_t copy = watch.lap();
  result.strategy = strategy;
  result.write_ms = copy;
  result.bake_write_ms = copy;
  result.raw_to_jpeg_ms = result.open_ms + result.extract_ms + copy;
  return true;
}

bool write_baked(const RgbImage& image, const fs::path& target, std::uint64_t bake_ms, PreviewResult& result,
                 const char* strategy) {
  auto written = encode_and_write_thumbnail(image, target);
  if (!written) return false;
  result.strategy = strategy;
  result.bake_ms = bake_ms;
  result.encode_ms = written->encode_ms;
  result.write_ms = written->write_ms;
  result.bake_write_ms = bake_ms + written->encode_ms + written->write_ms;
  result.raw_to_jpeg_ms = result.open_ms + result.extract_ms + result.bake_write_ms;
  return true;
}

bool render_raw_thumbnail(const fs::path& previews_root, std::int64_t album_id, const std::string& source_path,
                          const fs::path& target, const fs::path& fast_path, PreviewResult& result) {
  // A fast file that is already full size is promoted before the raw file is even opened.
  if (auto fast = promotable_fast_bytes(fast_path)) {
    if (copy_as_thumbnail(*fast, target, result, "fast-promote")) return true;
  }
  Stopwatch watch;
  auto handle = raw_open(source_path);
  if (!handle) return false;
  // The flip is read right after opening, so the half-size path can turn the demosaic upright
  // later.
  const std::int32_t flip = rawshim_flip(handle->get());
  result.open_ms = watch.lap();
  auto thumb = raw_jpeg_thumb(*handle);
  result.extract_ms = watch.lap();
  if (thumb) {
    // This is the same call the fast step uses to make the fast file. The promotion is then tried
    // again, so a full-size result is copied rather than decoded and re-encoded.
    write_preview_jpeg(previews_root, album_id, source_path, thumb->bytes);
    if (auto fast = promotable_fast_bytes(fast_path)) {
      if (copy_as_thumbnail(*fast, target, result, "jpeg-thumb-promote")) return true;
    }
    if (embedded_thumb_worth_decoding(thumb->width, thumb->height, thumb->bytes.size())) {
      // Discards the time spent on the write and the promotion attempt, so bake_ms covers only the
      // decode, orientation and fit.
      watch.lap();
      auto decoded = decode_jpeg_scaled(thumb->bytes, kThumbnailEdge);
      if (decoded) {
        RgbImage upright =
            fit_within(apply_exif_orientation(std::move(*decoded), read_exif_orientation(thumb->bytes)), kThumbnailEdge);
        if (write_baked(upright, target, watch.lap(), result, "jpeg-thumb")) return true;
      }
    }
  }
  // Restarts the stopwatch so extract_ms becomes the half-size demosaic alone, replacing the
  // embedded-JPEG extraction time recorded earlier.
  watch.lap();
  auto half = raw_half_size_rgb(*handle);
  result.extract_ms = watch.lap();
  if (!half || half->width == 0 || half->height == 0) return false;
  auto bytes = checked_image_bytes(half->width, half->height, RgbImage::kChannels);
  // No value from checked_image_bytes, or a buffer shorter than width*height*3, fails the render;
  // a longer buffer is cut to that size below.
  if (!bytes || half->pixels.size() < *bytes) return false;
  RgbImage image{.width = half->width, .height = half->height, .pixels = std::move(half->pixels)};
  image.pixels.resize(*bytes);
  // The image is turned by the decoder's flip before fitting, so fit_within works on the upright
  // width and height.
  RgbImage upright = fit_within(apply_libraw_flip(std::move(image), flip), kThumbnailEdge);
  return write_baked(upright, target, watch.lap(), result, "half-size");
}

// Decoded straight at the thumbnail edge; no strategy or timings are recorded for standard photos.
bool render_standard_thumbnail(const std::string& source_path, const std::string& ext, const fs::path& target) {
  auto image = decode_standard_photo(source_path, ext, kThumbnailEdge);
  return image && encode_and_write_thumbnail(*image, target).has_value();
}

std::string raw_log_line(const std::string& source_path, const PreviewResult& r) {
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  return "[thumb] raw file=" + source_path + " via=" + r.strategy.value_or("-") + " open=" + n(r.open_ms) +
         " extract=" + n(r.extract_ms) + " bake=" + n(r.bake_ms) + " encode=" + n(r.encode_ms) +
         " write=" + n(r.write_ms) + " bake_write=" + n(r.bake_write_ms) + " raw_to_jpeg=" + n(r.raw_to_jpeg_ms) +
         "ms cache=" + (r.cached ? "hit" : "miss") + " total=" + n(r.total_ms) + "ms";
}

}  // namespace

// Example: 480x320 gives 480 > 479, so it is worth decoding; 160x120 is not. A reported 0x0 with
// 60,000 bytes counts, and 0x0 with 40,000 bytes does not. A size with only one side zero is never
// treated as unsized.
bool embedded_thumb_worth_decoding(std::int32_t width, std::int32_t height, std::size_t byte_count) {
  if (std::max(width, height) > static_cast<std::int32_t>(kThumbnailEdge) - 1) return true;
  return width == 0 && height == 0 && byte_count > kUnsizedThumbMinBytes;
}

std::optional<WrittenThumbnail> encode_and_write_thumbnail(const RgbImage& image, const fs::path& path) {
  Stopwatch watch;
  auto bytes = encode_preview_jpeg(image, kThumbnailQuality);
  if (!bytes) return std::nullopt;
  const std::uint64_t encode_ms = watch.lap();
  // Returns nothing when either the encode or the write fails; the returned path is the one given.
  if (!write_preview_file(path, *bytes)) return std::nullopt;
  return WrittenThumbnail{path, encode_ms, watch.lap()};
}

std::optional<std::string> read_exif_thumbnail(const fs::path& source_path) {
  auto file = base::open_regular_file(source_path);
  if (!file) return std::nullopt;
  // The EXIF reader is initialised before any Exiv2 call on this thread's path.
  init_exif_reader();
  try {
    if (auto head = read_head(*file)) {
      auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(head->data()),
                                             static_cast<long>(head->size()));
      if (auto found = exif_thumbnail_of(std::move(image))) return found;
    }
  } catch (...) {
    // A head cut inside the EXIF block: the whole file is read below.
  }
  // Also reached when the head parsed but held no acceptable thumbnail, so such files are parsed
  // twice.
  try {
    return exif_thumbnail_of(Exiv2::ImageFactory::open(file->name_of_descriptor()));
  } catch (...) {
    return std::nullopt;
  }
}

void make_thumbnail(const PreviewEventSink& events, const db::WriteSender& writer, const fs::path& previews_root,
                    ThumbnailQueue& hq_queue, const ThumbnailJob& job) {
  const std::uint64_t start = now_us();
  // Decoding the photo counts as one decode of the budget until this ends.
  base::MemoryScope decode_memory;
  auto ext = lowercase_extension(job.file_path);
  if (!ext) return;
  const PhotoKind kind = photo_kind(*ext);
  if (kind == PhotoKind::kOther) return;
  auto pass = enter_album_previews(previews_root, job.album_id);
  if (!pass) return;
  auto paths = thumbnail_path(previews_root, job.album_id, job.file_path);
  if (!paths) return;
  const auto& [hq_path, fast_path] = *paths;
  ThumbnailMetrics& metrics = thumbnail_metrics();
  // An HQ file that is already present is announced directly, and no HQ job is queued.
  if (file_exists(hq_path)) {
    emit_thumbnail_generated(events, writer, job.album_id, job.file_path, hq_path);
    count_fast_announcement(metrics, elapsed_ms(start));
    return;
  }
  // Points at the counter of the strategy that wrote the fast file. It is raised only once the
  // fast file is confirmed on disk.
  std::atomic<std::uint64_t>* made_by = nullptr;
  // An existing fast file is not rebuilt. The embedded-JPEG route is tried only for RAW, and only
  // when no acceptable EXIF thumbnail was found; a failed write of an EXIF thumbnail does not fall
  // through to it.
  if (!file_exists(fast_path)) {
    if (auto exif = read_exif_thumbnail(job.file_path)) {
      if (write_preview_jpeg(previews_root, job.album_id, job.file_path, *exif)) {
        if (kind == PhotoKind::kRaw) base::push_debug_log("[thumb] raw " + job.file_path + " via=exif-fast");
        made_by = &metrics.via_exif;
      }
    } else if (kind == PhotoKind::kRaw && preview_from_raw_thumb(previews_root, job.album_id, job.file_path)) {
      base::push_debug_log("[thumb] raw " + job.file_path + " via=jpeg-thumb-bytes");
      made_by = &metrics.via_libraw;
    }
  }
  // Checked on disk again rather than trusting made_by, since the fast file may have existed
  // before this call.
  if (!file_exists(fast_path)) {
    // With no fast thumbnail to show, the job goes to the HQ queue without any announcement.
    metrics.hq_fallback.fetch_add(1, std::memory_order_relaxed);
    enqueue_thumbnail_jobs(hq_queue, job);
    return;
  }
  if (made_by) made_by->fetch_add(1, std::memory_order_relaxed);
  emit_thumbnail_generated(events, writer, job.album_id, job.file_path, fast_path);
  count_fast_announcement(metrics, elapsed_ms(start));
  // Queued after the announcement. push_back silently drops the job when the HQ queue is full or
  // its key is already there.
  enqueue_thumbnail_jobs(hq_queue, job);
}

std::optional<PreviewResult> generate_preview(const fs::path& previews_root, std::int64_t album_id,
                                              const std::string& source_path) {
  const std::uint64_t start = now_us();
  // Decoding the photo counts as one decode of the budget until this ends.
  base::MemoryScope decode_memory;
  // Unlike make_thumbnail, kOther is rejected only inside the render callback, after the album
  // pass and paths have been taken.
  const std::string ext = lowercase_extension(source_path).value_or("");
  const PhotoKind kind = photo_kind(ext);
  auto pass = enter_album_previews(previews_root, album_id);
  if (!pass) return std::nullopt;
  auto paths = thumbnail_path(previews_root, album_id, source_path);
  if (!paths) return std::nullopt;
  const auto& [hq_path, fast_path] = *paths;

  PreviewResult result;
  result.preview_path = hq_path;
  // Set only when the callback actually ran. This tells a render done by this call from a success
  // where the callback never ran, which is reported as cached.
  bool rendered_here = false;
  const bool ok = thumbnail_renders().render_once(
      hq_path, [](const fs::path& p) { return file_exists(p); },
      [&] {
        if (kind == PhotoKind::kOther) return false;
        rendered_here = true;
        return kind == PhotoKind::kRaw
                   ? render_raw_thumbnail(previews_root, album_id, source_path, hq_path, fast_path, result)
                   : render_standard_thumbnail(source_path, ext, hq_path);
      });
  if (!ok) return std::nullopt;
  result.total_ms = elapsed_ms(start);
  if (!rendered_here) {
    // A fresh result, not `result`, so the timings are zero and no strategy is logged; only
    // total_ms is kept.
    PreviewResult cached;
    cached.preview_path = hq_path;
    cached.cached = true;
    cached.total_ms = result.total_ms;
    if (kind == PhotoKind::kRaw) base::push_debug_log(raw_log_line(source_path, cached));
    return cached;
  }
  if (kind == PhotoKind::kRaw) {
    base::push_debug_log(raw_log_line(source_path, result));
  } else {
    base::push_debug_log("[thumb] sync hq album=" + std::to_string(album_id) + " path=" + source_path);
  }
  return result;
}

}  // namespace lumvane::thumbnails

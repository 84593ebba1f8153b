// Camera raw files for export: the embedded preview whenever it is large
// enough, the sensor data (half or full size) only when it is not.
#include <algorithm>
#include <string>

#include "export/export_source.h"
#include "export/export_source_internal.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/preview_render.h"
#include "thumbnails/raw_decode.h"

namespace lumvane::exporting {
namespace {

std::uint32_t preview_long_edge(const thumbnails::RawJpegThumb& thumb) {
  if (thumb.width > 0 && thumb.height > 0) return static_cast<std::uint32_t>(std::max(thumb.width, thumb.height));
  if (auto size = thumbnails::read_image_dimensions(thumb.bytes)) return std::max(size->first, size->second);
  return 0;
}

// The preview as the export, or decoded when it covers `wanted`; none sends
// the caller to the sensor data.
std::optional<SourceImage> from_preview(thumbnails::RawJpegThumb thumb, std::uint32_t budget, std::uint32_t wanted,
                                        std::uint32_t sensor_edge, std::uint32_t untagged, PassThrough pass_through) {
  const std::uint32_t edge = preview_long_edge(thumb);
  if (pass_through == PassThrough::kAllowed && edge >= 1 && edge <= budget &&
      (sensor_edge == 0 || std::uint64_t{edge} + edge / 10 >= sensor_edge)) {
    auto prepared = prepare_jpeg_passthrough(std::move(thumb.bytes), untagged);
    if (auto* ready = std::get_if<PassThroughJpeg>(&prepared)) return SourceImage(std::move(*ready));
    thumb.bytes = std::move(std::get<std::string>(prepared));
  }
  // A preview of unknown size is tried and measured once decoded.
  if (edge != 0 && edge < wanted) return std::nullopt;
  auto image = decode_jpeg_bytes_for_export(thumb.bytes, budget, untagged);
  if (!image || std::max(image->width, image->height) < wanted) return std::nullopt;
  return SourceImage(std::move(*image));
}

}  // namespace

Result<SourceImage> decode_raw_for_export(const std::filesystem::path& path, std::uint32_t budget,
                                          PassThrough pass_through) {
  auto handle = thumbnails::raw_open(path);
  if (!handle) return Error{"LibRaw open failed: " + handle.message()};
  const std::int32_t flip = rawshim_flip(handle->get());
  std::uint32_t sensor_edge = 0;
  if (auto meta = thumbnails::raw_metadata(*handle)) sensor_edge = std::max(meta->width.value_or(0), meta->height.value_or(0));
  // What the export needs: the budget, or the whole sensor when smaller.
  const std::uint32_t wanted = sensor_edge == 0 ? budget : std::min(budget, sensor_edge);

  if (auto thumb = thumbnails::raw_jpeg_thumb(*handle)) {
    const std::uint32_t untagged = thumbnails::flip_to_exif_orientation(flip);
    if (auto source = from_preview(std::move(*thumb), budget, wanted, sensor_edge, untagged, pass_through)) {
      return std::move(*source);
    }
  }

  // Half size covers the export when half the sensor's edge reaches it (an
  // unknown sensor size keeps the half-size decode).
  const bool half = sensor_edge == 0 || (sensor_edge + 1) / 2 >= wanted;
  auto raw = half ? thumbnails::raw_half_size_rgb(*handle) : thumbnails::raw_full_size_rgb(*handle);
  if (!raw) return Error{std::string(half ? "LibRaw half_size failed: " : "LibRaw full_size failed: ") + raw.message()};
  const auto bytes = thumbnails::checked_image_bytes(raw->width, raw->height, 3);
  if (raw->width == 0 || raw->height == 0 || !bytes || raw->pixels.size() < *bytes) {
    return Error{"LibRaw half_size RGB buffer invalid"};
  }
  raw->pixels.resize(*bytes);
  thumbnails::RgbImage image{raw->width, raw->height, std::move(raw->pixels)};
  return SourceImage(thumbnails::fit_within(thumbnails::apply_libraw_flip(std::move(image), flip), budget));
}

}  // namespace lumvane::exporting

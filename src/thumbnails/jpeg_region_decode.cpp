// The libjpeg API (not TurboJPEG) because only it offers cropped scanlines and
// skipped rows. Its errors longjmp back to the phase that called it, whose
// frame holds nothing with a destructor; libjpeg never calls exit() and never
// sees a C++ exception.
#include "thumbnails/jpeg_region_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base/memory_budget.h"
#include "thumbnails/decoded_image.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/libjpeg_reader_internal.h"

namespace lumvane::thumbnails {
namespace {

// Columns decoded right of the region for the upsampler's context: one
// block of the widest sampling (2 x 8), more than the one column it reads.
constexpr JDIMENSION kRightContextPx = 16;
// The most a region can widen: the context, and the left edge rounded
// down to the widest block.
constexpr std::uint64_t kWideningPx = kRightContextPx + 32;

enum class Outcome { kDecoded, kDecoderError, kNotRgb };

// Everything one decode touches, owned by the caller's frame so that a longjmp
// out of libjpeg skips no destructor.
struct RegionJob {
  libjpeg::Decompressor d;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  JpegRegion out;
};

bool inside_image(const RegionJob& job) {
  const jpeg_decompress_struct& cinfo = job.d.cinfo;
  return job.width != 0 && job.height != 0 && job.x < cinfo.image_width && job.y < cinfo.image_height &&
         job.width <= cinfo.image_width - job.x && job.height <= cinfo.image_height - job.y;
}

// REQUIRES: the header was read and the memory reserved.
Outcome run_region_decode(RegionJob& job) {
  jpeg_decompress_struct& cinfo = job.d.cinfo;
  if (setjmp(job.d.err.jump)) return Outcome::kDecoderError;
  cinfo.out_color_space = JCS_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&cinfo);
  job.out.components = static_cast<std::uint32_t>(cinfo.output_components);
  if (cinfo.output_components != 3) return Outcome::kNotRgb;

  // Smooth chroma upsampling replicates the edge column of a cropped
  // scanline; decoding a little further right keeps the last asked columns
  // equal to a full decode. The surplus is dropped row by row.
  const JDIMENSION right = job.x + job.width;
  JDIMENSION first = job.x;
  JDIMENSION span = std::min<JDIMENSION>(cinfo.output_width, right + kRightContextPx) - job.x;
  jpeg_crop_scanline(&cinfo, &first, &span);
  if (job.y > 0) jpeg_skip_scanlines(&cinfo, job.y);
  const std::size_t decoded_stride = std::size_t{cinfo.output_width} * 3;
  const std::size_t stride = std::size_t{right - first} * 3;
  job.out.first_column = first;
  job.out.width = right - first;
  job.out.pixels.resize(decoded_stride * job.height);
  const JDIMENSION end = job.y + job.height;
  while (cinfo.output_scanline < end) {
    const std::size_t row_index = cinfo.output_scanline - job.y;
    JSAMPROW row = job.out.pixels.data() + row_index * decoded_stride;
    // A memory source never suspends, so no progress means the data ended.
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    std::memmove(job.out.pixels.data() + row_index * stride, row, stride);
  }
  // The rows below the region are never decoded.
  job.out.height = cinfo.output_scanline - job.y;
  job.out.pixels.resize(stride * job.out.height);
  jpeg_abort_decompress(&cinfo);
  return Outcome::kDecoded;
}

}  // namespace

Result<JpegRegion> decode_jpeg_region(std::string_view bytes, std::uint32_t x, std::uint32_t y,
                                      std::uint32_t width, std::uint32_t height) {
  base::MemoryScope scope;
  RegionJob job;
  job.x = x;
  job.y = y;
  job.width = width;
  job.height = height;
  if (!libjpeg::read_header(job.d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    return Error{job.d.err.message};
  }
  if (!checked_image_bytes(job.d.cinfo.image_width, job.d.cinfo.image_height, 3)) {
    return image_too_large_error(job.d.cinfo.image_width, job.d.cinfo.image_height);
  }
  if (!inside_image(job)) return Error{"jpeg region is outside the image"};
  // The region, and the turned copy its caller makes.
  const std::uint64_t region_bytes = (std::uint64_t{width} + kWideningPx) * height * 3 * 2;
  if (Status s = libjpeg::prepare_decode(job.d, bytes.size(), region_bytes, scope); !s) return s.error();
  switch (run_region_decode(job)) {
    case Outcome::kDecoded:
    case Outcome::kNotRgb:
      return std::move(job.out);
    case Outcome::kDecoderError:
      return Error{job.d.err.message};
  }
  return Error{"jpeg region decode failed"};
}

}  // namespace lumvane::thumbnails

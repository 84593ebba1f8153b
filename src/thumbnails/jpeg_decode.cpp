// libjpeg does the DCT-domain scaling, with the two speed options (fast
// integer transform, plain upsampling); the exact fit uses our filters. The
// libjpeg API rather than TurboJPEG: only it takes a memory limit.
#include "thumbnails/jpeg_decode.h"

#include <array>
#include <limits>
#include <memory>
#include <string>

#include "base/memory_budget.h"
#include "thumbnails/image_resize.h"
#include "thumbnails/libjpeg_reader_internal.h"

namespace lumvane::thumbnails {
namespace {

constexpr std::array<ScaleFactor, 7> kCandidates = {
    ScaleFactor{1, 8}, {1, 4}, {3, 8}, {1, 2}, {5, 8}, {3, 4}, {7, 8}};

std::uint32_t scaled_side(std::uint32_t d, ScaleFactor f) {
  return static_cast<std::uint32_t>((std::uint64_t{d} * f.num + f.den - 1) / f.den);
}

const unsigned char* data_of(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

struct Decoded {
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

enum class RowsOutcome { kDecoded, kDecoderError, kUnexpectedSize };

// Decodes every row into `out` (rows of width * channels bytes). Keeps
// nothing with a destructor in its frame: libjpeg may longjmp out of it.
RowsOutcome decode_rows(libjpeg::Decompressor& d, J_COLOR_SPACE space, ScaleFactor f, std::uint32_t width,
                        std::uint32_t height, std::uint32_t channels, std::uint8_t* out) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  if (setjmp(d.err.jump)) return RowsOutcome::kDecoderError;
  cinfo.out_color_space = space;
  cinfo.scale_num = static_cast<unsigned int>(f.num);
  cinfo.scale_denom = static_cast<unsigned int>(f.den);
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != width || cinfo.output_height != height ||
      static_cast<std::uint32_t>(cinfo.output_components) != channels) {
    jpeg_abort_decompress(&cinfo);
    return RowsOutcome::kUnexpectedSize;
  }
  const std::size_t stride = std::size_t{width} * channels;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out + std::size_t{cinfo.output_scanline} * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return RowsOutcome::kDecoded;
}

// Reads the header, refuses an image over the pixel limit or without its
// data, reserves the decode's memory in `scope` and decodes at the scale
// chosen for the wanted edge into `channels` bytes a pixel. Room for
// `copies` more images of the decoded size or of the fitted size (what the
// caller makes of the result) is reserved too. Corrupt data the decoder
// steps over still fails the decode, with the decoder's warning.
Result<Decoded> decode_for_edge(std::string_view bytes, std::uint32_t wanted_edge, J_COLOR_SPACE space,
                                std::uint32_t channels, std::uint32_t copies, base::MemoryScope& scope) {
  libjpeg::Decompressor d;
  if (!libjpeg::read_header(d, data_of(bytes), bytes.size())) return Error{d.err.message};
  Decoded out;
  out.source_width = d.cinfo.image_width;
  out.source_height = d.cinfo.image_height;
  const ScaleFactor f = choose_jpeg_scale(out.source_width, out.source_height, wanted_edge);
  out.width = scaled_side(out.source_width, f);
  out.height = scaled_side(out.source_height, f);
  const std::uint64_t output_bytes = std::uint64_t{out.width} * out.height * channels;
  if (Status s = libjpeg::prepare_decode(d, bytes.size(), output_bytes * (1 + copies), scope); !s) return s.error();
  out.pixels.resize(static_cast<std::size_t>(output_bytes));
  switch (decode_rows(d, space, f, out.width, out.height, channels, out.pixels.data())) {
    case RowsOutcome::kDecoded:
      break;
    case RowsOutcome::kDecoderError:
      return Error{d.err.message};
    case RowsOutcome::kUnexpectedSize:
      return Error{"jpeg decoder gave an unexpected size"};
  }
  if (d.err.warned) return Error{d.err.warning};
  return out;
}

std::string layout_name(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kGray: return "Gray";
    case PixelLayout::kRgb: return "RGB";
    case PixelLayout::kRgba: return "RGBA";
  }
  return "unknown";
}

}  // namespace

ScaleFactor choose_jpeg_scale(std::uint32_t width, std::uint32_t height, std::uint32_t wanted_edge) {
  const std::uint32_t wanted = wanted_edge == 0 ? 1 : wanted_edge;
  for (ScaleFactor f : kCandidates) {
    if (std::max(scaled_side(width, f), scaled_side(height, f)) >= wanted) return f;
  }
  return {1, 1};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_dimensions(std::string_view bytes) {
  libjpeg::Decompressor d;
  if (!libjpeg::read_header(d, data_of(bytes), bytes.size())) return std::nullopt;
  if (d.cinfo.image_width == 0 || d.cinfo.image_height == 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(d.cinfo.image_width), static_cast<std::uint32_t>(d.cinfo.image_height)};
}

Result<RgbImage> decode_jpeg_scaled(std::string_view bytes, std::uint32_t wanted_edge) {
  // Joins the caller's scope, whose flow keeps the image; else the
  // reservation ends with the decode. The fit makes a second, smaller image.
  base::MemoryScope scope;
  auto decoded = decode_for_edge(bytes, wanted_edge, JCS_RGB, 3, 1, scope);
  if (!decoded) return decoded.error();
  if (decoded->pixels.size() < std::size_t{decoded->width} * decoded->height * 3) {
    return Error{"rgb buffer too small"};
  }
  RgbImage image{decoded->width, decoded->height, std::move(decoded->pixels)};
  if (wanted_edge != 0 && wanted_edge < std::max(image.width, image.height)) {
    auto [w, h] = fit_size(image.width, image.height, wanted_edge);
    image = resize_area(image, w, h);
  }
  return image;
}

Result<RgbImage> decode_jpeg_full_size(std::string_view bytes) {
  // No factor below 1/1 reaches this edge, and no fit shrinks below it.
  return decode_jpeg_scaled(bytes, std::numeric_limits<std::uint32_t>::max());
}

Result<ScaledGray> decode_jpeg_gray_scaled(std::string_view bytes, std::uint32_t wanted_edge) {
  base::MemoryScope scope;
  // The grey copy and the fit.
  auto decoded = decode_for_edge(bytes, wanted_edge, JCS_GRAYSCALE, 1, 2, scope);
  if (!decoded) return decoded.error();
  auto gray = gray_from_buffer(
      std::string_view(reinterpret_cast<const char*>(decoded->pixels.data()), decoded->pixels.size()),
      PixelLayout::kGray, decoded->width, decoded->height);
  if (!gray) return gray.error();
  return ScaledGray{fit_gray_within(std::move(*gray), wanted_edge), decoded->source_width,
                    decoded->source_height};
}

Result<GrayImage> gray_from_buffer(std::string_view bytes, PixelLayout layout, std::uint32_t width,
                                   std::uint32_t height) {
  const std::size_t count = std::size_t{width} * height;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  GrayImage out{width, height, {}};
  switch (layout) {
    case PixelLayout::kGray:
      if (bytes.size() < count) return Error{"grayscale buffer too small"};
      out.pixels.assign(p, p + count);
      return out;
    case PixelLayout::kRgb:
      if (bytes.size() / 3 < count) return Error{"rgb buffer too small"};
      out.pixels.resize(count);
      for (std::size_t i = 0; i < count; ++i, p += 3) {
        out.pixels[i] = static_cast<std::uint8_t>((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8);
      }
      return out;
    default:
      return Error{"unexpected pixel format: " + layout_name(layout)};
  }
}

GrayImage fit_gray_within(GrayImage image, std::uint32_t edge) {
  if (edge >= image.width && edge >= image.height) return image;
  auto [w, h] = fit_size(image.width, image.height, edge);
  return resize_triangle(image, w, h);
}

}  // namespace lumvane::thumbnails

// TurboJPEG does the DCT-domain scaling; the exact fit uses our filters.
#include "thumbnails/jpeg_decode.h"

#include <array>
#include <limits>
#include <memory>
#include <string>

#include <turbojpeg.h>

#include "thumbnails/image_resize.h"
#include "thumbnails/turbojpeg_handle.h"

namespace lumvane::thumbnails {
namespace {

constexpr std::array<ScaleFactor, 7> kCandidates = {
    ScaleFactor{1, 8}, {1, 4}, {3, 8}, {1, 2}, {5, 8}, {3, 4}, {7, 8}};

// Both speed options of the decoder, on for every decode here.
constexpr int kDecodeFlags = TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;

std::uint32_t scaled_side(std::uint32_t d, ScaleFactor f) {
  return static_cast<std::uint32_t>((std::uint64_t{d} * f.num + f.den - 1) / f.den);
}

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Result<Header> read_header(tjhandle handle, std::string_view bytes) {
  int w = 0;
  int h = 0;
  int subsamp = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp, &colorspace) != 0) {
    return Error{tjGetErrorStr2(handle)};
  }
  if (w <= 0 || h <= 0) return Error{"JPEG image has no pixels"};
  if (!checked_image_bytes(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 3)) {
    return image_too_large_error(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  }
  return Header{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes at the scale chosen for the wanted edge into `channels` bytes a pixel.
Result<Decoded> decode_scaled(tjhandle handle, std::string_view bytes, const Header& header,
                              std::uint32_t wanted_edge, int pixel_format, std::uint32_t channels) {
  const ScaleFactor f = choose_jpeg_scale(header.width, header.height, wanted_edge);
  Decoded out;
  out.width = scaled_side(header.width, f);
  out.height = scaled_side(header.height, f);
  out.pixels.resize(std::size_t{out.width} * out.height * channels);
  if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<unsigned long>(bytes.size()), out.pixels.data(), static_cast<int>(out.width),
                    0, static_cast<int>(out.height), pixel_format, kDecodeFlags) != 0) {
    return Error{tjGetErrorStr2(handle)};
  }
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
  TurboJpegHandle handle = make_decompressor();
  if (!handle) return std::nullopt;
  int w = 0;
  int h = 0;
  int subsamp = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp, &colorspace) != 0 ||
      w <= 0 || h <= 0) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Result<RgbImage> decode_jpeg_scaled(std::string_view bytes, std::uint32_t wanted_edge) {
  TurboJpegHandle handle = make_decompressor();
  if (!handle) return Error{tjGetErrorStr2(nullptr)};
  auto header = read_header(handle.get(), bytes);
  if (!header) return header.error();
  auto decoded = decode_scaled(handle.get(), bytes, *header, wanted_edge, TJPF_RGB, 3);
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
  TurboJpegHandle handle = make_decompressor();
  if (!handle) return Error{tjGetErrorStr2(nullptr)};
  auto header = read_header(handle.get(), bytes);
  if (!header) return header.error();
  auto decoded = decode_scaled(handle.get(), bytes, *header, wanted_edge, TJPF_GRAY, 1);
  if (!decoded) return decoded.error();
  auto gray = gray_from_buffer(
      std::string_view(reinterpret_cast<const char*>(decoded->pixels.data()), decoded->pixels.size()),
      PixelLayout::kGray, decoded->width, decoded->height);
  if (!gray) return gray.error();
  return ScaledGray{fit_gray_within(std::move(*gray), wanted_edge), header->width, header->height};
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

Error image_too_large_error(std::uint64_t width, std::uint64_t height) {
  return Error{"image too large: " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels (limit " + std::to_string(kMaxImagePixels) + ")"};
}

}  // namespace lumvane::thumbnails

// One small reader per format over its library; each checks the header's size
// first and turns the library's failures into an error text.
#include "thumbnails/image_file_decode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "base/file_io.h"
#include "thumbnails/bmp_decode.h"
#include "thumbnails/gif_decode.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/photo_file_types.h"

namespace lumvane::thumbnails {
namespace {

Result<RgbImage> decode_png(std::string_view bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string message = png.message;
    png_image_free(&png);
    return Error{"png: " + message};
  }
  auto size = checked_image_bytes(png.width, png.height, 3);
  if (!size) {
    png_image_free(&png);
    return image_too_large_error(png.width, png.height);
  }
  png.format = PNG_FORMAT_RGB;
  RgbImage out{png.width, png.height, std::vector<std::uint8_t>(*size)};
  // Transparent pixels are composited over white, as a viewer shows them.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&png, &white, out.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return Error{"png: " + message};
  }
  return out;
}

struct WebPFreer {
  void operator()(std::uint8_t* p) const { WebPFree(p); }
};

// libwebp decodes into a buffer of its own and the pixels are copied only
// after it succeeded: a lossless header of a few bytes can declare 16383 x
// 16383, and a buffer of ours cleared up front would be written in full
// before the missing data is noticed.
Result<RgbImage> decode_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int w = 0;
  int h = 0;
  if (!WebPGetInfo(data, bytes.size(), &w, &h) || w <= 0 || h <= 0) return Error{"webp: invalid header"};
  auto size = checked_image_bytes(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 3);
  if (!size) return image_too_large_error(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  int decoded_w = 0;
  int decoded_h = 0;
  std::unique_ptr<std::uint8_t, WebPFreer> decoded(WebPDecodeRGB(data, bytes.size(), &decoded_w, &decoded_h));
  if (!decoded || decoded_w != w || decoded_h != h) return Error{"webp: decoding failed"};
  const auto* begin = decoded.get();
  return RgbImage{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                  std::vector<std::uint8_t>(begin, begin + *size)};
}

// libtiff reads through these callbacks from the bytes in memory.
struct TiffSource {
  std::string_view bytes;
  toff_t pos = 0;
};

tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t size) {
  auto* src = static_cast<TiffSource*>(h);
  if (src->pos >= src->bytes.size()) return 0;
  const auto n = static_cast<tsize_t>(std::min<toff_t>(static_cast<toff_t>(size), src->bytes.size() - src->pos));
  std::memcpy(buf, src->bytes.data() + src->pos, static_cast<std::size_t>(n));
  src->pos += static_cast<toff_t>(n);
  return n;
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* src = static_cast<TiffSource*>(h);
  toff_t base = whence == SEEK_CUR ? src->pos : whence == SEEK_END ? src->bytes.size() : 0;
  src->pos = base + off;
  return src->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }

// The first error libtiff reports for one open file.
int tiff_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *message = buf;
  }
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// Whether the file can hold the pixel data its tags declare: no more strips
// or tiles than bytes, and uncompressed strips whole. Checked before the
// frame's buffers are allocated, so a small file cannot claim gigabytes; a
// strip that lies about its place is left for the reader to report.
bool holds_pixel_data(TIFF* tif, std::uint32_t height, std::uint64_t file_size) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const std::uint64_t striles = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (striles == 0 || striles > file_size) return false;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE || tiled) return true;
  std::uint64_t declared = 0;
  for (std::uint32_t i = 0; i < striles; ++i) {
    int err = 0;
    declared += TIFFGetStrileByteCountWithErr(tif, i, &err);
    if (err != 0) return false;
  }
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  const std::uint64_t row = TIFFScanlineSize64(tif);
  return row != 0 && declared / row / planes >= height;
}

Result<RgbImage> decode_tiff(std::string_view bytes) {
  TiffSource src{bytes};
  std::string message;
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                            &TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &tiff_error, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &tiff_warning, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "rm", &src, tiff_read, tiff_write, tiff_seek,
                                                          tiff_close, tiff_size, nullptr, nullptr,
                                                          options.get()));
  auto fail = [&](const char* fallback) {
    return Error{"tiff: " + (message.empty() ? std::string(fallback) : message)};
  };
  if (!tif) return fail("cannot open");
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0) return fail("image has no pixels");
  auto rgba_size = checked_image_bytes(w, h, 4);
  if (!rgba_size) return image_too_large_error(w, h);
  if (!holds_pixel_data(tif.get(), h, bytes.size())) return fail("image data missing");
  std::vector<std::uint32_t> rgba(std::size_t{w} * h);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
    return fail("cannot read image data");
  }
  RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    out.pixels[i * 3] = static_cast<std::uint8_t>(TIFFGetR(rgba[i]));
    out.pixels[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(rgba[i]));
    out.pixels[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(rgba[i]));
  }
  return out;
}

enum class Format { kJpeg, kPng, kTiff, kWebp, kBmp, kGif };

std::optional<Format> format_of(std::string_view ext) {
  if (is_jpeg_extension(ext)) return Format::kJpeg;
  if (ext == "png") return Format::kPng;
  if (ext == "tif" || ext == "tiff") return Format::kTiff;
  if (ext == "webp") return Format::kWebp;
  if (ext == "bmp") return Format::kBmp;
  if (ext == "gif") return Format::kGif;
  return std::nullopt;
}

Error unsupported(std::string_view ext) { return Error{"unsupported image format: " + std::string(ext)}; }

}  // namespace

Result<RgbImage> decode_image_bytes(std::string_view bytes, std::string_view lower_ext) {
  auto format = format_of(lower_ext);
  if (!format) return unsupported(lower_ext);
  switch (*format) {
    case Format::kJpeg: return decode_jpeg_full_size(bytes);
    case Format::kPng: return decode_png(bytes);
    case Format::kTiff: return decode_tiff(bytes);
    case Format::kWebp: return decode_webp(bytes);
    case Format::kBmp: return decode_bmp(bytes);
    case Format::kGif: return decode_gif(bytes);
  }
  return unsupported(lower_ext);
}

Result<RgbImage> decode_image_file(const std::filesystem::path& path) {
  const std::string ext = lowercase_extension(path).value_or("");
  if (!format_of(ext)) return unsupported(ext);
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return bytes.error();
  return decode_image_bytes(*bytes, ext);
}

}  // namespace lumvane::thumbnails

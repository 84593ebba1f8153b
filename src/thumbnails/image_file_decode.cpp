// One small reader per format over its library; each checks the header's size
// first and turns the library's failures into an error text.
#include "thumbnails/image_file_decode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "base/file_io.h"
#include "base/memory_budget.h"
#include "thumbnails/bmp_decode.h"
#include "thumbnails/gif_decode.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/photo_file_read.h"
#include "thumbnails/photo_file_types.h"

namespace lumvane::thumbnails {
namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Deflate turns one byte into at most about 1032.
constexpr std::uint64_t kMaxDeflateRatio = 1100;

// Whether the file's IDAT chunks (as far as they are present) could inflate
// to the rows its header declares. A few bytes cannot then claim gigabytes.
bool png_holds_pixel_data(std::string_view bytes, std::uint32_t width, std::uint32_t height) {
  constexpr std::size_t kSignatureBytes = 8;
  if (bytes.size() < kSignatureBytes + 8 + 13) return false;
  const std::size_t ihdr = kSignatureBytes + 8;
  const auto bit_depth = static_cast<unsigned char>(bytes[ihdr + 8]);
  const auto colour_type = static_cast<unsigned char>(bytes[ihdr + 9]);
  const std::uint64_t samples = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
  const std::uint64_t row_bytes = (std::uint64_t{width} * samples * bit_depth + 7) / 8;
  const std::uint64_t inflated = std::uint64_t{height} * (1 + row_bytes);
  std::uint64_t idat = 0;
  for (std::size_t at = kSignatureBytes; bytes.size() - at >= 8;) {
    const std::uint64_t length = be32(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    const std::uint64_t present = std::min<std::uint64_t>(length, bytes.size() - at - 8);
    if (type == "IDAT") idat += present;
    if (type == "IEND" || present < length) break;
    at += 8 + static_cast<std::size_t>(length);
    if (bytes.size() - at < 4) break;
    at += 4;  // the chunk's CRC
  }
  return idat * kMaxDeflateRatio >= inflated;
}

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
  if (!png_holds_pixel_data(bytes, png.width, png.height)) {
    png_image_free(&png);
    return Error{"png: image data missing"};
  }
  base::MemoryScope scope;
  if (Status s = scope.reserve(*size); !s) {
    png_image_free(&png);
    return s.error();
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
  // Its buffer, then our copy. Its pages are touched only as rows decode,
  // so missing data costs the reservation, not the memory.
  base::MemoryScope scope;
  if (Status s = scope.reserve(std::uint64_t{*size} * 2); !s) return s.error();
  int decoded_w = 0;
  int decoded_h = 0;
  std::unique_ptr<std::uint8_t, WebPFreer> decoded(WebPDecodeRGB(data, bytes.size(), &decoded_w, &decoded_h));
  if (!decoded || decoded_w != w || decoded_h != h) return Error{"webp: decoding failed"};
  const auto* begin = decoded.get();
  return RgbImage{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                  std::vector<std::uint8_t>(begin, begin + *size)};
}

// libtiff reads through these callbacks: from bytes in memory, or from an
// open file, so a TIFF of any size is never read whole.
struct TiffSource {
  std::string_view bytes;
  int fd = -1;
  toff_t size = 0;
  toff_t pos = 0;
};

tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t size) {
  auto* src = static_cast<TiffSource*>(h);
  if (src->pos >= src->size || size <= 0) return 0;
  const auto n = static_cast<std::size_t>(std::min<toff_t>(static_cast<toff_t>(size), src->size - src->pos));
  if (src->fd < 0) {
    std::memcpy(buf, src->bytes.data() + src->pos, n);
    src->pos += n;
    return static_cast<tsize_t>(n);
  }
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(src->fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(src->pos + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  src->pos += got;
  return static_cast<tsize_t>(got);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* src = static_cast<TiffSource*>(h);
  toff_t base = whence == SEEK_CUR ? src->pos : whence == SEEK_END ? src->size : 0;
  src->pos = base + off;
  return src->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->size; }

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

// The most a compression scheme turns one byte into (LZW about 1400,
// Deflate about 1030, PackBits 64); none for schemes without a known bound.
std::optional<std::uint64_t> max_expansion(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 2048;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG: return 1100;
    default: return std::nullopt;
  }
}

// Whether the file can hold the pixel data its tags declare: no more strips
// or tiles than bytes, and strip data inside the file that could expand to
// the frame (a strip placed past the end counts for nothing). Checked before
// the frame's buffers are allocated, so a small file cannot claim gigabytes.
bool holds_pixel_data(TIFF* tif, std::uint32_t height, std::uint64_t file_size) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const std::uint64_t striles = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (striles == 0 || striles > file_size) return false;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const std::optional<std::uint64_t> expansion = max_expansion(compression);
  if (!expansion) return true;
  std::uint64_t declared = 0;
  for (std::uint32_t i = 0; i < striles; ++i) {
    int err = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
    if (err != 0) return false;
    const std::uint64_t count = TIFFGetStrileByteCountWithErr(tif, i, &err);
    if (err != 0) return false;
    // Only what lies inside the file counts.
    if (offset < file_size) declared += std::min(count, file_size - offset);
  }
  if (compression != COMPRESSION_NONE || tiled) {
    const std::uint64_t frame = tiled ? TIFFTileSize64(tif) * striles : TIFFScanlineSize64(tif) * height;
    return declared * *expansion >= frame;
  }
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  const std::uint64_t row = TIFFScanlineSize64(tif);
  return row != 0 && declared / row / planes >= height;
}

Result<RgbImage> decode_tiff(TiffSource src) {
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
  if (!holds_pixel_data(tif.get(), h, src.size)) return fail("image data missing");
  base::MemoryScope scope;
  if (Status s = scope.reserve(*rgba_size); !s) return s.error();
  // The RGBA raster is packed to RGB in place: one buffer of 4 bytes a pixel.
  RgbImage out{w, h, std::vector<std::uint8_t>(*rgba_size)};
  auto* rgba = reinterpret_cast<std::uint32_t*>(out.pixels.data());
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, rgba, ORIENTATION_TOPLEFT, 0)) {
    return fail("cannot read image data");
  }
  const std::size_t count = std::size_t{w} * h;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t abgr = rgba[i];
    out.pixels[i * 3] = static_cast<std::uint8_t>(TIFFGetR(abgr));
    out.pixels[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(abgr));
    out.pixels[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(abgr));
  }
  out.pixels.resize(count * 3);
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
    case Format::kTiff: return decode_tiff(TiffSource{bytes, -1, bytes.size()});
    case Format::kWebp: return decode_webp(bytes);
    case Format::kBmp: return decode_bmp(bytes);
    case Format::kGif: return decode_gif(bytes);
  }
  return unsupported(lower_ext);
}

Result<RgbImage> decode_image_file(const std::filesystem::path& path) {
  const std::string ext = lowercase_extension(path).value_or("");
  const auto format = format_of(ext);
  if (!format) return unsupported(ext);
  if (*format == Format::kTiff) {
    auto file = base::open_regular_file(path);
    if (!file) return file.error();
    return decode_tiff(TiffSource{{}, file->fd.get(), file->size});
  }
  base::MemoryScope scope;
  auto bytes = read_photo_bytes(path);
  if (!bytes) return bytes.error();
  return decode_image_bytes(*bytes, ext);
}

}  // namespace lumvane::thumbnails

/*
 * Encodes an 8-bit RGB image into PNG or TIFF bytes held in memory. encode_png calls libpng's
 * simplified write API twice, first to learn the size and then to fill a buffer of that size.
 * encode_tiff opens libtiff on a TiffSink through client callbacks that write, read and seek a
 * growing string. It sets the tags, writes each row and flushes. The first error message captured
 * by the handler fails the encode even when every call reported success.
 */
#include "export/png_tiff_encode.h"

#include <png.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace lumvane::exporting {
namespace {

bool has_pixels(const thumbnails::RgbImage& image) {
  // The buffer must match exactly: a 2x2 image needs 12 bytes with three channels.
  return image.width != 0 && image.height != 0 &&
         image.pixels.size() == std::size_t{image.width} * image.height * thumbnails::RgbImage::kChannels;
}

// libtiff writes and seeks back into this growing buffer.
struct TiffSink {
  std::string bytes;
  // pos may pass the end of bytes after a seek.
  toff_t pos = 0;
};

tsize_t sink_write(thandle_t h, tdata_t buf, tsize_t size) {
  auto* sink = static_cast<TiffSink*>(h);
  if (size < 0) return -1;
  const std::size_t end = static_cast<std::size_t>(sink->pos) + static_cast<std::size_t>(size);
  // A write after a seek past the end fills the gap with zeros: with 8 bytes, pos 16 and a 4-byte
  // write, bytes grows to 20 and bytes 8 to 15 are zero.
  if (end > sink->bytes.size()) sink->bytes.resize(end);
  std::memcpy(sink->bytes.data() + sink->pos, buf, static_cast<std::size_t>(size));
  sink->pos = end;
  return size;
}

tsize_t sink_read(thandle_t h, tdata_t buf, tsize_t size) {
  auto* sink = static_cast<TiffSink*>(h);
  // A read at or past the end returns 0 bytes.
  if (size < 0 || sink->pos >= sink->bytes.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), sink->bytes.size() - sink->pos);
  std::memcpy(buf, sink->bytes.data() + sink->pos, n);
  sink->pos += n;
  return static_cast<tsize_t>(n);
}

toff_t sink_seek(thandle_t h, toff_t off, int whence) {
  auto* sink = static_cast<TiffSink*>(h);
  // Any other whence counts from 0, as SEEK_SET does; the new position is not bounded by the
  // buffer size.
  const toff_t base = whence == SEEK_CUR ? sink->pos : whence == SEEK_END ? sink->bytes.size() : 0;
  sink->pos = base + off;
  return sink->pos;
}

int sink_close(thandle_t) { return 0; }
toff_t sink_size(thandle_t h) { return static_cast<TiffSink*>(h)->bytes.size(); }
// Returning 0 reports that mapping is unavailable, so libtiff reads through sink_read.
int sink_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void sink_unmap(thandle_t, tdata_t, toff_t) {}

// The first error libtiff reports for this file.
int tiff_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* message = static_cast<std::string*>(user);
  // Later messages are dropped, and one longer than 511 characters is cut short.
  if (message->empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *message = buf;
  }
  return 1;
}
// Warnings are accepted and do not fail the encode.
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

Result<std::string> encode_png(const thumbnails::RgbImage& image) {
  if (!has_pixels(image)) return Error{"png: image has no pixels"};
  png_image png{};
  // The simplified API rejects a png_image without this version.
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // A null buffer makes libpng only store the needed size in `size`; row stride 0 lets it derive
  // the stride from the width and format.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return Error{message};
  }
  std::string bytes(size, '\0');
  // The second call writes into the sized buffer and sets `size` to the bytes actually written.
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return Error{message};
  }
  bytes.resize(size);
  return bytes;
}

Result<std::string> encode_tiff(const thumbnails::RgbImage& image) {
  if (!has_pixels(image)) return Error{"tiff: image has no pixels"};
  TiffSink sink;
  std::string message;
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                            &TIFFOpenOptionsFree);
  // The handler writes into `message`, which lives until after TIFFClose.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &tiff_error, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &tiff_warning, nullptr);
  TIFF* tif = TIFFClientOpenExt("export", "w", &sink, sink_read, sink_write, sink_seek, sink_close, sink_size,
                                sink_map, sink_unmap, options.get());
  auto fail = [&] { return Error{message.empty() ? std::string("tiff: cannot write") : message}; };
  if (!tif) return fail();
  // && stops at the first failing tag, and ok false then skips every row.
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  const std::size_t row_bytes = std::size_t{image.width} * 3;
  for (std::uint32_t y = 0; ok && y < image.height; ++y) {
    // libtiff does not change the row it is given.
    auto* row = const_cast<std::uint8_t*>(image.pixels.data() + y * row_bytes);
    ok = TIFFWriteScanline(tif, row, y, 0) == 1;
  }
  // Flushes only after every row was written.
  if (ok) ok = TIFFFlush(tif) == 1;
  // Closes on every path after a successful open, before the result is checked.
  TIFFClose(tif);
  if (!ok || !message.empty()) return fail();
  return std::move(sink.bytes);
}

}  // namespace lumvane::exporting

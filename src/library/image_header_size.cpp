#include "library/image_header_size.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <string>

#include <tiffio.h>
#include <webp/decode.h>

#include "base/file_io.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane::library {

namespace {

using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// Enough for every header but a JPEG's behind large APP segments, whose
// frame header is then found by walking the segments in the file.
constexpr std::size_t kHeadBytes = 64 * 1024;
// A walk that meets more segments than this is not reading a photo.
constexpr int kMaxJpegSegments = 10'000;

std::optional<std::string> read_at(const base::RegularFile& file, std::uint64_t offset, std::size_t limit) {
  std::string out(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::pread(file.fd.get(), out.data() + got, limit - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(b[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 8) | static_cast<std::uint8_t>(b[at + 3]);
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(b[at + 3])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 8) | static_cast<std::uint8_t>(b[at]);
}

Size nonzero(std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0 || w > UINT32_MAX || h > UINT32_MAX) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// The signature, then IHDR, which must come first.
Size png_size(std::string_view b) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (b.size() < 24 || b.substr(0, 8) != kSignature || b.substr(12, 4) != "IHDR") return std::nullopt;
  return nonzero(be32(b, 16), be32(b, 20));
}

// An info header of 40 bytes or more (the ones the decoder reads), with
// signed 32-bit sides; a negative height means rows stored top first.
Size bmp_size(std::string_view b) {
  if (b.size() < 26 || b.substr(0, 2) != "BM" || le32(b, 14) < 40) return std::nullopt;
  const auto w = static_cast<std::int32_t>(le32(b, 18));
  const auto h = static_cast<std::int32_t>(le32(b, 22));
  if (w <= 0 || h == 0 || h == INT32_MIN) return std::nullopt;
  return nonzero(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h < 0 ? -h : h));
}

Size webp_size(std::string_view b) {
  int w = 0;
  int h = 0;
  if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), &w, &h) || w <= 0 || h <= 0) {
    return std::nullopt;
  }
  return nonzero(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
}

// The frame header of a JPEG found by skipping from segment to segment, so
// a file of any size is never read whole for it.
Size jpeg_size_by_segments(const base::RegularFile& file) {
  std::uint64_t at = 2;  // after SOI
  for (int i = 0; i < kMaxJpegSegments; ++i) {
    auto marker = read_at(file, at, 9);
    if (!marker || marker->size() < 4 || static_cast<std::uint8_t>((*marker)[0]) != 0xFF) return std::nullopt;
    const auto code = static_cast<std::uint8_t>((*marker)[1]);
    if (code == 0xFF) {  // a fill byte before the marker
      ++at;
      continue;
    }
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame) {
      if (marker->size() < 9) return std::nullopt;
      const auto byte = [&](std::size_t k) { return std::uint32_t{static_cast<std::uint8_t>((*marker)[k])}; };
      return nonzero(byte(7) << 8 | byte(8), byte(5) << 8 | byte(6));
    }
    if (code == 0xD9 || code == 0xDA) return std::nullopt;  // no frame before the data
    const std::uint32_t length = std::uint32_t{static_cast<std::uint8_t>((*marker)[2])} << 8 |
                                 static_cast<std::uint8_t>((*marker)[3]);
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

int silent_tiff_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff reads the header and the first directory only.
Size tiff_size(const base::RegularFile& file) {
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                           &TIFFOpenOptionsFree);
  if (!options) return std::nullopt;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &silent_tiff_handler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &silent_tiff_handler, nullptr);
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(
      TIFFOpenExt(file.name_of_descriptor().c_str(), "r", options.get()), &TIFFClose);
  if (!tif) return std::nullopt;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h)) {
    return std::nullopt;
  }
  return nonzero(w, h);
}

Size size_from_bytes(std::string_view bytes, std::string_view ext) {
  if (ext == "jpg" || ext == "jpeg") return thumbnails::read_image_dimensions(bytes);
  if (ext == "png") return png_size(bytes);
  if (ext == "bmp") return bmp_size(bytes);
  if (ext == "webp") return webp_size(bytes);
  return std::nullopt;
}

}  // namespace

Size read_header_size(const std::filesystem::path& path, std::string_view lower_ext) {
  auto file = base::open_regular_file(path);
  if (!file) return std::nullopt;
  if (lower_ext == "tif" || lower_ext == "tiff") return tiff_size(*file);
  const auto head = read_at(*file, 0, kHeadBytes);
  if (!head) return std::nullopt;
  if (auto size = size_from_bytes(*head, lower_ext)) return size;
  if (head->size() < kHeadBytes || (lower_ext != "jpg" && lower_ext != "jpeg")) return std::nullopt;
  return jpeg_size_by_segments(*file);
}

}  // namespace lumvane::library

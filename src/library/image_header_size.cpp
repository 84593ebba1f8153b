#include "library/image_header_size.h"

#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <tiffio.h>
#include <webp/decode.h>

#include "base/file_io.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane::library {

namespace {

using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// Enough for every header but a JPEG's behind large APP segments, which is
// then read whole.
constexpr std::size_t kHeadBytes = 64 * 1024;

std::optional<std::string> read_head(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(limit, '\0');
  in.read(head.data(), static_cast<std::streamsize>(limit));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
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

int silent_tiff_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff reads the header and the first directory only.
Size tiff_size(const std::filesystem::path& path) {
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                           &TIFFOpenOptionsFree);
  if (!options) return std::nullopt;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &silent_tiff_handler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &silent_tiff_handler, nullptr);
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tif(TIFFOpenExt(path.c_str(), "r", options.get()), &TIFFClose);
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
  if (lower_ext == "tif" || lower_ext == "tiff") return tiff_size(path);
  const auto head = read_head(path, kHeadBytes);
  if (!head) return std::nullopt;
  if (auto size = size_from_bytes(*head, lower_ext)) return size;
  if (head->size() < kHeadBytes || (lower_ext != "jpg" && lower_ext != "jpeg")) return std::nullopt;
  auto whole = base::read_file_bytes(path);
  if (!whole) return std::nullopt;
  return size_from_bytes(*whole, lower_ext);
}

}  // namespace lumvane::library

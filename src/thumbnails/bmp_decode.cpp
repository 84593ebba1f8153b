// Layout: a 14-byte file header ("BM", size, reserved, pixel data offset),
// an info header of at least 40 bytes (width, height, planes, bits per
// pixel, compression, ...), an optional palette of 4-byte entries, then rows
// padded to 4 bytes, bottom row first unless the height is negative.
#include "thumbnails/bmp_decode.h"

#include <cstdint>
#include <cstdlib>

#include "base/memory_budget.h"
#include "thumbnails/jpeg_decode.h"

namespace lumvane::thumbnails {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
// With the 14-byte file header, this guarantees 54 bytes, so every header field read below (the
// last at offset 46) lies inside the input.
constexpr std::uint32_t kMinInfoHeaderBytes = 40;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitfields = 3;

// Little-endian: the bytes 36 00 00 00 read as 54.
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

Error bmp_error(const char* what) { return Error{std::string("bmp: ") + what}; }

}  // namespace

// Validates the headers, then copies each row into a top-first RGB buffer. Palette pixels are
// looked up and direct pixels are swapped from B, G, R order. Every read position is checked
// against the input size before the loop, so the loop itself needs no bounds checks beyond the
// palette index.
Result<RgbImage> decode_bmp(std::string_view b) {
  if (b.size() < kFileHeaderBytes + kMinInfoHeaderBytes || b.substr(0, 2) != "BM") {
    return bmp_error("not a BMP file");
  }
  const std::uint32_t data_offset = u32(b, 10);
  const std::uint32_t info_size = u32(b, 14);
  // Capping the info header at the bytes left after the file header keeps the palette start within
  // the input. That makes the subtraction in the palette check non-negative.
  if (info_size < kMinInfoHeaderBytes || info_size > b.size() - kFileHeaderBytes) {
    return bmp_error("invalid info header");
  }
  const auto raw_width = static_cast<std::int32_t>(u32(b, 18));
  const auto raw_height = static_cast<std::int32_t>(u32(b, 22));
  const std::uint16_t bits = u16(b, 28);
  const std::uint32_t compression = u32(b, 30);
  std::uint32_t palette_count = u32(b, 46);
  // A negative height means rows are stored top first. INT32_MIN is refused because std::abs
  // cannot represent its magnitude.
  if (raw_width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return bmp_error("invalid image size");
  const auto width = static_cast<std::uint32_t>(raw_width);
  const auto height = static_cast<std::uint32_t>(std::abs(raw_height));
  const bool top_down = raw_height < 0;
  if (!(bits == 8 || bits == 24 || bits == 32)) return bmp_error("unsupported bits per pixel");
  if (!(compression == kCompressionNone || (compression == kCompressionBitfields && bits == 32))) {
    return bmp_error("compressed BMP files are not supported");
  }
  auto out_size = checked_image_bytes(width, height, 3);
  if (!out_size) return image_too_large_error(width, height);

  // Palette entries (B, G, R, 0) follow the info header.
  std::string_view palette;
  if (bits == 8) {
    // A count of 0, or one above 256, means a full 256-entry palette.
    if (palette_count == 0 || palette_count > 256) palette_count = 256;
    const std::size_t at = kFileHeaderBytes + info_size;
    if (b.size() - at < std::size_t{palette_count} * 4) return bmp_error("truncated palette");
    palette = b.substr(at, std::size_t{palette_count} * 4);
  }

  // Rows pad to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes, 9 of pixels and 3
  // of padding.
  const std::uint64_t row_bytes = (std::uint64_t{width} * bits + 31) / 32 * 4;
  // data_offset is compared first so that b.size() - data_offset cannot wrap.
  if (data_offset > b.size() || row_bytes * height > b.size() - data_offset) {
    return bmp_error("truncated pixel data");
  }
  base::MemoryScope scope;
  if (Status s = scope.reserve(*out_size); !s) return s.error();
  RgbImage out{width, height, std::vector<std::uint8_t>(*out_size)};
  for (std::uint32_t y = 0; y < height; ++y) {
    // Bottom-up files store the last row first: with height 4, output row 0 comes from stored row
    // 3.
    const std::uint32_t src_y = top_down ? y : height - 1 - y;
    const char* row = b.data() + data_offset + row_bytes * src_y;
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
      if (bits == 8) {
        const auto index = static_cast<std::uint8_t>(row[x]);
        // Indexes are checked against the palette actually read, which may hold fewer than 256
        // entries.
        if (index >= palette_count) return bmp_error("palette index out of range");
        const char* e = palette.data() + std::size_t{index} * 4;
        dst[0] = static_cast<std::uint8_t>(e[2]);
        dst[1] = static_cast<std::uint8_t>(e[1]);
        dst[2] = static_cast<std::uint8_t>(e[0]);
      } else {
        // Pixels step 3 bytes at 24 bits and 4 at 32; the fourth byte is not read.
        const char* p = row + std::size_t{x} * (bits / 8);
        dst[0] = static_cast<std::uint8_t>(p[2]);
        dst[1] = static_cast<std::uint8_t>(p[1]);
        dst[2] = static_cast<std::uint8_t>(p[0]);
      }
    }
  }
  return out;
}

}  // namespace lumvane::thumbnails

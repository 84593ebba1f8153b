/*
 * Checks read_header_size, which reads a picture's width and height from its header for the format
 * named by the extension and returns nothing for anything it cannot read. Each case writes bytes
 * to "file.<ext>" in a temp dir and compares the result. Good PNG, JPEG, WebP, BMP and TIFF files
 * of 37 × 21 give that size. Truncated, reordered or out-of-range headers give nullopt, as do an
 * empty file, a missing file and an unread extension.
 */
#include "library/image_header_size.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::library {
namespace {

using namespace std::string_literals;
using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// The JPEG with two 64 KB APP2 segments before its frame header.
std::string with_large_app_segments(const std::string& jpeg) {
  // An APP2 marker whose big-endian length 0xFFFF counts its own two length bytes, so 0xFFFF - 2
  // payload bytes follow.
  std::string segment = "\xff\xe2\xff\xff"s + std::string(0xFFFF - 2, 'x');
  // Both segments go right after the two-byte start-of-image marker, so the reader must skip about
  // 128 KB before it reaches the frame header.
  return jpeg.substr(0, 2) + segment + segment + jpeg.substr(2);
}

TEST(ImageHeaderSize, ReadsSizesAndRefusesDamagedHeaders) {
  testing::TempDir dir;
  const auto image = testing::gradient_image(37, 21);
  const std::string png = testing::make_png(image);
  const std::string jpeg = testing::make_jpeg(image);
  // The TIFF comes from a writer on disk rather than an in-memory encoder, so it is read back to
  // get its bytes.
  testing::write_tiff(dir / "good.tif", image);
  std::string tiff = testing::read_file(dir / "good.tif");
  std::string lying_tiff = tiff;
  // Bytes 4 to 7 of a TIFF header hold the first IFD's offset; these little-endian bytes point far
  // past the file's end.
  lying_tiff.replace(4, 4, "\xf0\xff\xff\x7f"s);
  // A hand-built BMP: "BM", then at offset 14 the info-header size 40, with width at 18 and height
  // at 22, all little-endian.
  std::string bmp(54, '\0');
  bmp.replace(0, 2, "BM");
  bmp[14] = 40;
  bmp[18] = 37;
  bmp[22] = 21;
  std::string bmp_min_height = bmp;
  // Height bytes 00 00 00 80 read little-endian give INT32_MIN, whose absolute value does not fit
  // a signed 32-bit height.
  bmp_min_height.replace(22, 4, "\0\0\0\x80"s);
  std::string bmp_core_header = bmp;
  // An info-header size of 12 selects the older core header, and the reader gives nullopt for it.
  bmp_core_header[14] = 12;
  std::string png_not_ihdr = png;
  // Offset 12 is the first chunk's type, so the file no longer starts with IHDR.
  png_not_ihdr.replace(12, 4, "IDAT");

  struct Case {
    const char* name;
    const char* ext;
    std::string bytes;
    Size want;
  };
  const Case cases[] = {
      {"png", "png", png, std::pair{37u, 21u}},
      {"png cut in IHDR", "png", png.substr(0, 20), std::nullopt},
      {"png without IHDR first", "png", png_not_ihdr, std::nullopt},
      {"jpeg", "jpg", jpeg, std::pair{37u, 21u}},
      {"jpeg behind 128 KB of segments", "jpeg", with_large_app_segments(jpeg), std::pair{37u, 21u}},
      {"jpeg cut before its frame", "jpg", jpeg.substr(0, 20), std::nullopt},
      {"webp", "webp", testing::make_webp(image), std::pair{37u, 21u}},
      {"webp header only", "webp", "RIFF\x10\0\0\0WEBPVP8 "s, std::nullopt},
      {"bmp", "bmp", bmp, std::pair{37u, 21u}},
      {"bmp of height INT32_MIN", "bmp", bmp_min_height, std::nullopt},
      {"bmp with a core header", "bmp", bmp_core_header, std::nullopt},
      {"tiff", "tif", tiff, std::pair{37u, 21u}},
      {"tiff whose IFD lies past the end", "tiff", lying_tiff, std::nullopt},
      {"tiff header only", "tif", "II*\0"s, std::nullopt},
      {"empty file", "png", "", std::nullopt},
      {"heic is not read", "heic", png, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string("file.") + c.ext);
    testing::write_file(path, c.bytes);
    EXPECT_EQ(read_header_size(path, c.ext), c.want);
  }
  // A path that does not exist gives nullopt rather than an error.
  EXPECT_EQ(read_header_size(dir / "missing.png", "png"), std::nullopt);
}

}  // namespace
}  // namespace lumvane::library

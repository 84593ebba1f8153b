#include "thumbnails/image_file_decode.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::thumbnails {
namespace {

TEST(ImageFileDecode, ReadsEachFormatByItsExtension) {
  testing::TempDir dir;
  const RgbImage src = testing::gradient_image(24, 10);
  testing::write_file(dir / "a.png", testing::make_png(src));
  testing::write_file(dir / "a.webp", testing::make_webp(src));
  testing::write_tiff(dir / "a.TIFF", src);
  testing::write_file(dir / "a.jpeg", testing::make_jpeg(src, 100));
  testing::write_file(dir / "a.bmp", testing::make_bmp(src));
  testing::write_file(dir / "b.bmp", testing::make_bmp(src, true));
  for (const char* name : {"a.png", "a.webp", "a.TIFF", "a.jpeg", "a.bmp", "b.bmp"}) {
    SCOPED_TRACE(name);
    auto img = decode_image_file(dir / name);
    ASSERT_TRUE(img) << img.message();
    EXPECT_EQ(img->width, 24u);
    EXPECT_EQ(img->height, 10u);
    // Lossless formats keep every byte; the JPEG comes close.
    const int tolerance = std::string(name) == "a.jpeg" ? 12 : 0;
    for (std::size_t i = 0; i < src.pixels.size(); ++i) {
      ASSERT_NEAR(img->pixels[i], src.pixels[i], tolerance) << "byte " << i;
    }
  }
}

// Found by fuzzing: a few hundred bytes claiming 8200 x 18450 pixels had the
// reader allocate and clear over a gigabyte before finding no data.
TEST(ImageFileDecode, TiffWithoutThePixelDataItDeclaresIsRefusedBeforeAllocating) {
  testing::TempDir dir;
  testing::write_tiff(dir / "a.tif", testing::gradient_image(8, 8));
  const std::string good = testing::read_file(dir / "a.tif");
  struct Case {
    const char* name;
    std::uint16_t tag;
    std::uint32_t value;
  };
  for (const Case& c : {Case{"huge frame", 256, 8200}, Case{"tall frame", 257, 18450}}) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    ASSERT_TRUE(testing::patch_tiff_tag(bytes, c.tag, c.value));
    if (c.tag == 256) {
      ASSERT_TRUE(testing::patch_tiff_tag(bytes, 257, 18450));
    }
    auto decoded = decode_image_bytes(bytes, "tif");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.message(), "tiff: image data missing");
  }
  auto whole = decode_image_bytes(good, "tif");
  ASSERT_TRUE(whole) << whole.message();
  EXPECT_EQ(whole->width, 8u);
}

// The peak resident memory of this process in kilobytes.
long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Found by fuzzing: 28 bytes of lossless header declaring 16383 x 16383 had
// the reader clear a 805 MB buffer before finding no data behind it.
TEST(ImageFileDecode, WebpHeaderWithoutItsDataIsRefusedWithoutTouchingTheDeclaredSize) {
  std::string bytes = "RIFF";
  bytes += std::string("\x14\0\0\0", 4);
  bytes += "WEBPVP8L";
  bytes += std::string("\x08\0\0\0", 4);
  // Signature, then width - 1 and height - 1 in 14 bits each, no alpha, version 0.
  bytes += std::string("\x2f\xfe\xbf\xff\x0f\0\0\0", 8);
  ASSERT_EQ(bytes.size(), 28u);
  const long before_kb = peak_rss_kb();
  auto decoded = decode_image_bytes(bytes, "webp");
  ASSERT_FALSE(decoded);
  // Its buffer and our copy would pass the decode memory limit.
  EXPECT_EQ(decoded.message(), "decoding needs 1536 MiB, more than the 768 MiB decode memory limit");
  // The peak only rises if memory was written; a cleared 16383 x 16383 RGB
  // buffer would add some 786000 kB.
  EXPECT_LT(peak_rss_kb() - before_kb, 100'000);
}

TEST(ImageFileDecode, UnknownExtensionsAndMissingFilesAreErrors) {
  testing::TempDir dir;
  testing::write_file(dir / "a.heic", "whatever");
  EXPECT_EQ(decode_image_file(dir / "a.heic").message(), "unsupported image format: heic");
  EXPECT_EQ(decode_image_file(dir / "noext").message(), "unsupported image format: ");
  EXPECT_EQ(decode_image_file(dir / "missing.png").message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lumvane::thumbnails

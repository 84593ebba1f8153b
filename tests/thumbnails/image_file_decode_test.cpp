#include "thumbnails/image_file_decode.h"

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
  for (const char* name : {"a.png", "a.webp", "a.TIFF", "a.jpeg"}) {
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

TEST(ImageFileDecode, UnknownExtensionsAndMissingFilesAreErrors) {
  testing::TempDir dir;
  testing::write_file(dir / "a.heic", "whatever");
  EXPECT_EQ(decode_image_file(dir / "a.heic").message(), "unsupported image format: heic");
  EXPECT_EQ(decode_image_file(dir / "noext").message(), "unsupported image format: ");
  EXPECT_EQ(decode_image_file(dir / "missing.png").message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lumvane::thumbnails

#include "thumbnails/jpeg_region_decode.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "support/image_fixtures.h"
#include "thumbnails/jpeg_encode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/zoom_window.h"
#include "thumbnails/zoom_window_geometry.h"

namespace lumvane::thumbnails {
namespace {

// The reference: the whole image with the same decoder settings (accurate
// integer transform, smooth upsampling).
RgbImage full_decode(const std::string& jpeg) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &ht, &sub, &cs);
  RgbImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(ht), {}};
  out.pixels.resize(std::size_t(w) * ht * 3);
  EXPECT_EQ(tjDecompress2(h, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), out.pixels.data(),
                          w, 0, ht, TJPF_RGB, 0),
            0);
  tjDestroy(h);
  return out;
}

// For every orientation and both chroma samplings, the region decode turned
// upright equals the full decode turned upright and cropped, pixel for pixel.
// The left edge (column 13 of the upright image) lies on no block boundary
// and the right edge splits a chroma pair of the 4:2:0 file.
TEST(JpegRegionDecode, UprightWindowEqualsFullDecodeOrientedAndCropped) {
  const std::uint32_t ws = 203, hs = 150;
  for (ChromaSampling sampling : {ChromaSampling::k444, ChromaSampling::k420}) {
    auto stored = encode_jpeg(testing::textured_image(ws, hs), 90, sampling);
    ASSERT_TRUE(stored);
    for (std::uint32_t o = 1; o <= 8; ++o) {
      SCOPED_TRACE((sampling == ChromaSampling::k444 ? "4:4:4 orientation " : "4:2:0 orientation ") +
                   std::to_string(o));
      const std::string jpeg = testing::with_exif_orientation(*stored, o);
      const RgbImage upright_full = apply_exif_orientation(full_decode(jpeg), o);
      const ZoomRect rect{13, 21, 57, 43};
      auto window = decode_upright_jpeg_window(jpeg, o, ws, hs, rect);
      ASSERT_TRUE(window) << window.message();
      const RgbImage want = crop_image(upright_full, rect);
      ASSERT_EQ(window->width, want.width);
      ASSERT_EQ(window->height, want.height);
      EXPECT_TRUE(window->pixels == want.pixels);
    }
  }
}

TEST(JpegRegionDecode, StartsAtTheBlockBoundaryLeftOfTheAskedColumn) {
  const std::string jpeg = testing::make_jpeg(100, 40);  // 4:4:4: 8-pixel blocks
  auto region = decode_jpeg_region(jpeg, 13, 5, 20, 10);
  ASSERT_TRUE(region) << region.message();
  EXPECT_EQ(region->first_column, 8u);
  EXPECT_EQ(region->width, 25u);  // never further right than asked
  EXPECT_EQ(region->height, 10u);
  EXPECT_EQ(region->components, 3u);
  EXPECT_EQ(region->pixels.size(), std::size_t{region->width} * 10 * 3);
}

TEST(JpegRegionDecode, DamagedOrForeignDataIsAnErrorText) {
  const std::string jpeg = testing::make_jpeg(64, 48);
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t x, y, w, h;
  };
  const Case cases[] = {
      {"not a JPEG", "plain text, not an image", 0, 0, 1, 1},
      {"empty", "", 0, 0, 1, 1},
      {"header only", jpeg.substr(0, 20), 0, 0, 1, 1},
      {"outside the image", jpeg, 60, 0, 8, 1},
      {"huge frame size", testing::with_jpeg_frame_size(jpeg, 65000, 65000), 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto region = decode_jpeg_region(c.bytes, c.x, c.y, c.w, c.h);
    ASSERT_FALSE(region);
    EXPECT_FALSE(region.message().empty());
  }
  EXPECT_EQ(decode_jpeg_region(jpeg, 60, 0, 8, 1).message(), "jpeg region is outside the image");
  EXPECT_EQ(decode_jpeg_region("plain text, not an image", 0, 0, 1, 1).message(),
            "Not a JPEG file: starts with 0x70 0x6c");
}

}  // namespace
}  // namespace lumvane::thumbnails

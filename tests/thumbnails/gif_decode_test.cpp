/*
 * Tests decode_gif and the GIF branch of decode_image_file. Only the first frame is decoded,
 * whether its rows are stored interlaced or in order. The transparent colour comes out white, and
 * the general decoder picks GIF from an upper-case extension. Damaged or truncated bytes give
 * error text, which starts with "gif: " unless a case names a text of its own.
 */
#include "thumbnails/gif_decode.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/image_file_decode.h"

namespace lumvane::thumbnails {
namespace {

// Eight colour bands, one per row pair, so every row's place shows.
RgbImage banded(std::uint32_t width, std::uint32_t height) {
  // Pixels are tightly packed RGB, with no row padding.
  RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 3];
      // Red rises 30 every two rows, so rows 0 to 15 of a 16-row image run 0, 30, ... 210, and any
      // row placed in the wrong slot shows up.
      p[0] = static_cast<std::uint8_t>((y / 2) * 30);
      // The left half is green 200 and the right half 40, so columns put in the wrong place show
      // up too.
      p[1] = static_cast<std::uint8_t>(x < width / 2 ? 200 : 40);
      p[2] = 90;
    }
  }
  return image;
}

TEST(GifDecode, ReadsTheFirstFrameInterlacedOrNot) {
  const RgbImage first = banded(12, 16);
  const RgbImage second = testing::solid_image(12, 16, 0, 0, 255);
  // An interlaced GIF stores its rows in passes, and the decoder must put each one back in place
  // for the pixels to match exactly.
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace ? "interlaced" : "progressive");
    auto decoded = decode_gif(testing::make_gif({first, second}, interlace));
    ASSERT_TRUE(decoded) << decoded.message();
    EXPECT_EQ(decoded->width, 12u);
    EXPECT_EQ(decoded->height, 16u);
    // The solid blue second frame must not show through; the result is the first frame only.
    EXPECT_EQ(decoded->pixels, first.pixels);
  }
}

TEST(GifDecode, TransparentPixelsAreWhiteAndTheGeneralDecoderReadsGif) {
  testing::TempDir dir;
  RgbImage image = testing::solid_image(4, 4, 10, 20, 30);
  // Pixel 0's red becomes 200 while every other pixel stays 10, 20, 30, so after decoding the
  // first pixel reads white and the second keeps its colour.
  image.pixels[0] = 200;  // the corner's own colour becomes the transparent one
  testing::write_file(dir / "a.GIF", testing::make_gif({image}, false, true));
  auto decoded = decode_image_file(dir / "a.GIF");
  ASSERT_TRUE(decoded) << decoded.message();
  EXPECT_EQ((std::vector<std::uint8_t>(decoded->pixels.begin(), decoded->pixels.begin() + 6)),
            (std::vector<std::uint8_t>{255, 255, 255, 10, 20, 30}));
}

TEST(GifDecode, DamagedFilesAreErrorTexts) {
  const std::string good = testing::make_gif({banded(40, 30)});
  std::string huge = good;
  // In a GIF, bytes 6 to 9 hold the screen width and height as little-endian 16-bit values.
  huge[6] = huge[7] = huge[8] = huge[9] = '\xff';  // a 65535 x 65535 canvas
  std::string wide = good;
  wide[6] = wide[8] = '\x20';
  wide[7] = wide[9] = '\x4e';  // 20000 x 20000: allowed, but not from these few bytes
  // The 13-byte header and screen descriptor are followed at once by the trailer, with no image
  // block between them.
  std::string no_image = good.substr(0, 13) + ";";
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;  // empty: any error text
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"not a gif", "PNG89a" + good.substr(6), ""},
      {"header only", good.substr(0, 13), ""},
      {"cut inside the image data", good.substr(0, good.size() / 2), ""},
      {"cut before the trailer", good.substr(0, good.size() - 3), ""},
      {"no image", no_image, "gif: no image"},
      {"canvas past the pixel limit", huge, "image too large"},
      {"canvas its bytes cannot code", wide, "gif: image data missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_gif(c.bytes);
    ASSERT_FALSE(decoded);
    // Cases with a wanted text may carry a message from outside the GIF decoder, such as the size
    // limit's "image too large", so only they are let off the "gif: " prefix.
    EXPECT_TRUE(decoded.message().starts_with("gif: ") || !c.want.empty()) << decoded.message();
    if (!c.want.empty()) {
      EXPECT_NE(decoded.message().find(c.want), std::string::npos) << decoded.message();
    }
  }
}

}  // namespace
}  // namespace lumvane::thumbnails

// Damaged photos must fail with an error text for that photo, never crash.
#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/analysis_decode.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/orientation.h"
#include "thumbnails/raw_decode.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

// The temporary folder lives only for this call, so only the bytes are kept.
std::string dng_bytes(const testing::DngOptions& o) {
  testing::TempDir dir;
  testing::write_dng(dir / "x.dng", o);
  return testing::read_file(dir / "x.dng");
}

// A valid 32x16 TIFF, used as the base for the strip-offset patch.
std::string tiff_bytes() {
  testing::TempDir dir;
  testing::write_tiff(dir / "x.tif", testing::gradient_image(32, 16));
  return testing::read_file(dir / "x.tif");
}

TEST(DamagedFiles, EachGivesAnErrorTextForThatPhoto) {
  const std::string jpeg = testing::make_jpeg(256, 128);
  const std::string png = testing::make_png(testing::gradient_image(64, 32));
  const std::string webp = testing::make_webp(testing::gradient_image(64, 32));
  const std::string bmp = testing::make_bmp(testing::gradient_image(64, 32));
  std::string huge_bmp = bmp;
  // BMP offsets 18 and 22 hold width and height as little-endian 32-bit values; 0x2710 is 10000.
  huge_bmp.replace(18, 8, std::string("\x10\x27\0\0\x10\x27\0\0", 8));  // 10000 x 10000
  std::string far_bmp = bmp;
  far_bmp.replace(10, 4, std::string("\xF0\xFF\xFF\x7F", 4));  // pixel data offset past the end
  std::string lying_strip = tiff_bytes();
  ASSERT_TRUE(testing::patch_tiff_tag(lying_strip, 273, 0x7ffffff0));  // StripOffsets
  testing::DngOptions cut;
  // Raw strip cut to 100 bytes; used by "dng with a cut strip".
  cut.raw_strip_bytes = 100;
  std::string huge_dng = dng_bytes({});
  // Tags 256 and 257 are ImageWidth and ImageLength; patch_tiff_tag returns false when a tag is
  // absent, so a changed fixture fails here instead of testing nothing.
  ASSERT_TRUE(testing::patch_tiff_tag(huge_dng, 256, 60000));
  ASSERT_TRUE(testing::patch_tiff_tag(huge_dng, 257, 60000));

  // want: the error the photo gets; backend: the error of the backend that
  // tried first (logged), empty when none applies.
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::string want;
    std::string backend;
  };
  // Every DNG case ends with this text: after libraw fails, the general decoder does not take the
  // dng extension, so the libraw reason shows only in the log.
  const std::string no_dng = "unsupported image format: dng";
  // PNG, WebP, BMP and TIFF rows have no backend and log nothing. JPEG rows log turbojpeg's error,
  // and it is also the returned error. DNG rows log libraw's error. The two large-dimension JPEG
  // rows show two limits: 65535 exceeds the 65500 per-side cap, while 65000 squared (4225000000)
  // passes that cap but exceeds the 500000000 pixel limit.
  const Case cases[] = {
      {"zero-byte jpeg", "a.jpg", "", "Empty input file", "Empty input file"},
      {"truncated jpeg", "a.jpg", jpeg.substr(0, jpeg.size() / 2), "Premature end of JPEG file",
       "Premature end of JPEG file"},
      {"jpeg claiming 65535x65535", "a.jpg", testing::with_jpeg_frame_size(jpeg, 65535, 65535),
       "Maximum supported image dimension is 65500 pixels", "Maximum supported image dimension is 65500 pixels"},
      {"jpeg claiming 65000x65000", "a.jpg", testing::with_jpeg_frame_size(jpeg, 65000, 65000),
       "image too large: 65000x65000 pixels (limit 500000000)",
       "image too large: 65000x65000 pixels (limit 500000000)"},
      {"zero-byte png", "a.png", "", "png: png_image_begin_read_from_memory: invalid argument", ""},
      {"truncated png", "a.png", png.substr(0, png.size() / 2), "png: read beyond end of data", ""},
      {"zero-byte webp", "a.webp", "", "webp: invalid header", ""},
      {"truncated webp", "a.webp", webp.substr(0, webp.size() / 2), "webp: decoding failed", ""},
      {"zero-byte bmp", "a.bmp", "", "bmp: not a BMP file", ""},
      {"truncated bmp", "a.bmp", bmp.substr(0, bmp.size() / 2), "bmp: truncated pixel data", ""},
      {"bmp claiming 10000x10000", "a.bmp", huge_bmp, "bmp: truncated pixel data", ""},
      {"bmp with its pixels past the end", "a.bmp", far_bmp, "bmp: truncated pixel data", ""},
      {"zero-byte tiff", "a.tif", "", "tiff: Cannot read TIFF header", ""},
      {"tiff with a lying strip offset", "a.tif", lying_strip, "tiff: image data missing", ""},
      {"zero-byte dng", "a.dng", "", no_dng, "libraw open: libraw open failed"},
      {"truncated dng", "a.dng", dng_bytes({}).substr(0, 200), no_dng, "libraw open: libraw open failed"},
      {"dng with a cut strip", "a.dng", dng_bytes(cut), no_dng, "libraw half_size: Input/output error"},
      {"dng claiming 60000x60000", "a.dng", huge_dng, no_dng, "libraw half_size: raw image too large"},
  };
  // One folder serves every case; each case overwrites its own file name.
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / c.file;
    testing::write_file(p, c.bytes);
    // Cleared per case, so the logged lines belong to this photo only.
    base::clear_debug_logs();
    auto r = decode_for_analysis(p, std::nullopt, 320, nullptr);
    // ASSERT stops the whole loop at the first photo that decodes.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), c.want);
    std::vector<std::string> lines;
    for (const auto& e : base::get_debug_logs()) lines.push_back(e.message);
    if (c.backend.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      // A substring match, because the line starts with the backend's name, turbojpeg or libraw,
      // before " failed for ".
      EXPECT_NE(lines[0].find(" failed for " + p.string() + ": " + c.backend + "; trying next"), std::string::npos)
          << lines[0];
    }
    // The header readers survive the same bytes.
    EXPECT_EQ(read_exif_orientation(c.bytes), 1u);
    (void)read_image_dimensions(c.bytes);
  }
}

// Both scaled decoders check width times height from the header against the limit, so 65000 by
// 65000 fails with the same text before any pixel buffer is made.
TEST(DamagedFiles, ScaledJpegDecodersRefuseAHugeHeaderBeforeDecoding) {
  const std::string huge = testing::with_jpeg_frame_size(testing::make_jpeg(64, 64), 65000, 65000);
  EXPECT_EQ(decode_jpeg_scaled(huge, 480).message(), "image too large: 65000x65000 pixels (limit 500000000)");
  EXPECT_EQ(decode_jpeg_gray_scaled(huge, 320).message(), "image too large: 65000x65000 pixels (limit 500000000)");
}

// The embedded JPEG preview is read separately from the raw strip, so a strip cut to 100 bytes
// still leaves the 40x30 preview readable.
TEST(DamagedFiles, RawPreviewOfACutDngStillComesOut) {
  testing::TempDir dir;
  testing::DngOptions o;
  o.raw_strip_bytes = 100;
  o.preview_jpeg = testing::make_jpeg(40, 30);
  testing::write_dng(dir / "a.dng", o);
  auto handle = raw_open(dir / "a.dng");
  ASSERT_TRUE(handle) << handle.message();
  auto thumb = raw_jpeg_thumb(*handle);
  ASSERT_TRUE(thumb) << thumb.message();
  EXPECT_EQ(thumb->width, 40);
  // The full raw decode reads the cut strip and fails with libraw's bare I/O error text, with no
  // "libraw" prefix.
  EXPECT_EQ(raw_full_size_rgb(*handle).message(), "Input/output error");
}

}  // namespace
}  // namespace lumvane::thumbnails

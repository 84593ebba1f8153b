/*
 * Checks load_export_source, which reads a photo file and returns either RGB pixels sized to the
 * export's decode budget or, when pass-through is allowed and the file fits, JPEG bytes as a
 * PassThroughJpeg. The tests cover refused file types, JPEG pass-through against decoding, a
 * quarter turn that cannot be lossless, each decoder's error text, and PNG input. They also cover
 * raw files whose embedded preview may stand in for the sensor, either decoded or passed through.
 */
#include "export/export_source.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/jpeg_encode.h"

namespace lumvane::exporting {
namespace {

ExportSettingsDto full() {
  ExportSettingsDto s;
  s.dimension_mode = DimensionMode::kFull;
  return s;
}

ExportSettingsDto long_edge(double px) {
  ExportSettingsDto s;
  s.dimension_mode = DimensionMode::kCustom;
  s.edge_mode = EdgeMode::kLong;
  s.size_value = px;
  return s;
}

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.width << "x" << s.height; }

// Gives 0x0 when loading failed or the result was passed through, so a size comparison also proves
// pixels were decoded. It also checks that the buffer holds three bytes per pixel.
Size pixels_size(const Result<SourceImage>& source) {
  const auto* image = source ? std::get_if<thumbnails::RgbImage>(&*source) : nullptr;
  if (!image) return {};
  EXPECT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * 3);
  return {image->width, image->height};
}

const PassThroughJpeg* pass_through(const Result<SourceImage>& source) {
  return source ? std::get_if<PassThroughJpeg>(&*source) : nullptr;
}

// A GIF is refused by name; a file with no extension ends the message with an empty name.
TEST(ExportSource, RefusesTypesThatAreNoPhotos) {
  testing::TempDir dir;
  testing::write_file(dir / "anim.gif", "GIF89a");
  testing::write_file(dir / "noext", "x");
  auto gif = load_export_source(dir / "anim.gif", full(), 1, PassThrough::kAllowed);
  ASSERT_FALSE(gif);
  EXPECT_EQ(gif.message(), "Unsupported image format: gif");
  auto none = load_export_source(dir / "noext", full(), 1, PassThrough::kAllowed);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "Unsupported image format: ");
}

// The upper-case .JPG is still read as JPEG. Its bytes come back untouched only for a full-size
// export with pass-through allowed. Refusing pass-through decodes at 400x300, and a 100 px long
// edge decodes down to 100x75.
TEST(ExportSource, JpegIsPassedThroughOnlyWhenAllowedAndWithinBudget) {
  testing::TempDir dir;
  const std::string bytes = testing::make_jpeg(400, 300);
  testing::write_file(dir / "a.JPG", bytes);
  auto kept = load_export_source(dir / "a.JPG", full(), 1, PassThrough::kAllowed);
  ASSERT_NE(pass_through(kept), nullptr);
  EXPECT_EQ(pass_through(kept)->bytes, bytes);

  EXPECT_EQ(pixels_size(load_export_source(dir / "a.JPG", full(), 1, PassThrough::kRefused)), (Size{400, 300}));
  EXPECT_EQ(pixels_size(load_export_source(dir / "a.JPG", long_edge(100), 1, PassThrough::kAllowed)),
            (Size{100, 75}));
  // A crop factor widens the budget: 100 px doubled.
  EXPECT_EQ(pixels_size(load_export_source(dir / "a.JPG", long_edge(100), 2, PassThrough::kAllowed)),
            (Size{200, 150}));
}

// A 200x160 frame in 4:2:0 has partial 16 px blocks, so orientation 8 cannot be turned losslessly.
// The loader decodes and turns it instead, giving 160x200 even though pass-through is allowed.
TEST(ExportSource, ATurnThatCannotBePerfectIsDecodedAtTheExactUprightSize) {
  testing::TempDir dir;
  auto coded = thumbnails::encode_jpeg(testing::gradient_image(200, 160), 90, thumbnails::ChromaSampling::k420);
  ASSERT_TRUE(coded);
  testing::write_file(dir / "turned.jpg", testing::with_exif_orientation(*coded, 8));
  EXPECT_EQ(pixels_size(load_export_source(dir / "turned.jpg", full(), 1, PassThrough::kAllowed)), (Size{160, 200}));
}

// Only the start of each message is compared, since the decoder's own reason follows it. A missing
// JPEG ends with the system's text for a missing file.
TEST(ExportSource, DecodeFailuresNameTheirStage) {
  testing::TempDir dir;
  testing::write_file(dir / "bad.jpg", "not a jpeg at all");
  testing::write_file(dir / "bad.png", "not a png at all");
  testing::write_file(dir / "bad.dng", "not a raw at all");
  struct Case {
    const char* name;
    const char* file;
    std::string prefix;
  };
  const Case cases[] = {
      {"jpeg", "bad.jpg", "JPEG turbo decode failed: "},
      {"png", "bad.png", "Failed to decode image: "},
      {"raw", "bad.dng", "LibRaw open failed: "},
      {"missing jpeg", "gone.jpg", "Failed to read JPEG: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = load_export_source(dir / c.file, full(), 1, PassThrough::kAllowed);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.message().substr(0, c.prefix.size()), c.prefix);
  }
}

// 500x250 with a 200 px long edge gives 200x100. At full size it still comes back as pixels, as
// the nonzero size from pixels_size shows.
TEST(ExportSource, OtherImageTypesFitTheBudgetAndAreNeverPassedThrough) {
  testing::TempDir dir;
  testing::write_file(dir / "wide.png", testing::make_png(testing::gradient_image(500, 250)));
  EXPECT_EQ(pixels_size(load_export_source(dir / "wide.png", long_edge(200), 1, PassThrough::kAllowed)),
            (Size{200, 100}));
  EXPECT_EQ(pixels_size(load_export_source(dir / "wide.png", full(), 1, PassThrough::kAllowed)), (Size{500, 250}));
}

// Raw files: a 400 x 304 sensor with flip 6 (turned upright: 304 x 400).
testing::DngOptions turned_dng(std::optional<std::string> preview) {
  testing::DngOptions o;
  o.width = 400;
  o.height = 304;
  o.orientation = 6;
  o.preview_jpeg = std::move(preview);
  return o;
}

// The half-size case gives 114x150: the upright 304x400 scaled to a 150 px long edge is 304 x 150
// / 400 = 114.
TEST(ExportSource, RawPreviewServesOnlyWhenItCoversWhatTheExportNeeds) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> preview;
    ExportSettingsDto settings;
    PassThrough pass;
    Size want;
    bool passed_through = false;
  };
  const Case cases[] = {
      // A small preview: half the sensor (200 px) covers 150 px.
      {"small preview, half size", testing::make_jpeg(80, 64), long_edge(150), PassThrough::kRefused, {114, 150}},
      // Half the sensor does not cover the whole sensor: decoded in full.
      {"small preview, full", testing::make_jpeg(80, 64), full(), PassThrough::kRefused, {304, 400}},
      {"no preview", std::nullopt, full(), PassThrough::kRefused, {304, 400}},
      // 384 px is within 10 % of 400: written as it is, turned by the flip.
      {"passed through", testing::make_jpeg(384, 288), full(), PassThrough::kAllowed, {288, 384}, true},
      // Decoded, it would not cover 400 px.
      {"near-full preview with an edit", testing::make_jpeg(384, 288), full(), PassThrough::kRefused, {304, 400}},
      // It covers 200 px: decoded and turned by the flip it has no tag for.
      {"preview covers", testing::make_jpeg(384, 288), long_edge(200), PassThrough::kRefused, {150, 200}},
      // Its own tag (upright) wins over the flip.
      {"tagged preview", testing::with_exif_orientation(testing::make_jpeg(384, 288), 1), long_edge(200),
       PassThrough::kRefused, {200, 150}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / ("raw" + std::to_string(i++) + ".dng");
    testing::write_dng(path, turned_dng(c.preview));
    auto source = load_export_source(path, c.settings, 1, c.pass);
    ASSERT_TRUE(source) << source.message();
    // A pass-through carries no pixels, so its size is read from the PassThroughJpeg's own width
    // and height.
    if (c.passed_through) {
      ASSERT_NE(pass_through(source), nullptr);
      EXPECT_EQ((Size{pass_through(source)->width, pass_through(source)->height}), c.want);
    } else {
      EXPECT_EQ(pixels_size(source), c.want);
    }
  }
}

// The 1024 px preview is only 80 % of the 1280 px sensor. Even with pass-through allowed, a
// full-size export decodes the sensor at 1280x854 and does not use the preview.
TEST(ExportSource, FullSizeRawWithASmallPreviewIsTheSensorSize) {
  testing::TempDir dir;
  testing::DngOptions o;
  o.width = 1280;
  o.height = 854;
  o.preview_jpeg = testing::make_jpeg(1024, 683);
  testing::write_dng(dir / "r.dng", o);
  EXPECT_EQ(pixels_size(load_export_source(dir / "r.dng", full(), 1, PassThrough::kAllowed)), (Size{1280, 854}));
}

}  // namespace
}  // namespace lumvane::exporting

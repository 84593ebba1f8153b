/*
 * Tests the image encoders used by export. export_jpeg_quality clamps a quality byte to 10..100
 * and rounds it to tens, and encode_export_image applies that to JPEG output, while
 * encode_jpeg_file writes the quality it is given. PNG and TIFF output round-trip every pixel and
 * create missing parent folders. An unsupported type fails with a message, and an empty image
 * fails and leaves no file.
 */
#include "export/export_encode.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_output.h"
#include "thumbnails/image_file_decode.h"

namespace lumvane::exporting {
namespace {

// The quality ImageMagick estimates from the file's quantisation tables.
int estimated_quality(const std::filesystem::path& jpeg) {
  const std::string out = testing::tool_output({"/usr/bin/identify", "-format", "%Q\n", jpeg.string()});
  // Returns -1 when identify prints nothing, so a missing file shows as a mismatch instead of a
  // std::stoi exception.
  return out.empty() ? -1 : std::stoi(out);
}

TEST(ExportEncode, JpegQualityIsClampedAndRoundedToTensOnlyForExports) {
  testing::TempDir dir;
  const thumbnails::RgbImage image = testing::textured_image(64, 48);
  struct Case {
    int quality;
    int want;
  };
  // Halves round up (85 to 90, 84 to 80), and values clamp to 10..100, so 0 gives 10 and 255 gives
  // 100.
  for (const Case& c : {Case{80, 80}, Case{84, 80}, Case{85, 90}, Case{14, 10}, Case{95, 100}, Case{0, 10},
                        Case{255, 100}}) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(export_jpeg_quality(static_cast<std::uint8_t>(c.quality)), c.want);
  }
  for (const Case& c : {Case{84, 80}, Case{85, 90}, Case{0, 10}, Case{255, 100}}) {
    SCOPED_TRACE(c.quality);
    const auto path = dir / ("q" + std::to_string(c.quality) + ".jpg");
    ASSERT_TRUE(encode_export_image(image, path, ExportImageType::kJpg, static_cast<std::uint8_t>(c.quality)));
    EXPECT_EQ(estimated_quality(path), c.want);
  }
  // encode_jpeg_file writes the given quality as it is; the export path would turn 73 into 70.
  ASSERT_TRUE(encode_jpeg_file(image, dir / "direct.jpg", 73));
  EXPECT_EQ(estimated_quality(dir / "direct.jpg"), 73);
}

TEST(ExportEncode, PngAndTiffKeepEveryPixelAndCreateTheFolders) {
  testing::TempDir dir;
  const thumbnails::RgbImage image = testing::textured_image(37, 23);
  // Missing parent folders, two levels deep for the PNG, are created by the encoder.
  for (auto [type, name] : {std::pair{ExportImageType::kPng, "a/b/out.png"}, std::pair{ExportImageType::kTif, "c/out.tif"}}) {
    SCOPED_TRACE(name);
    const auto path = dir / name;
    ASSERT_TRUE(encode_export_image(image, path, type, 0));
    auto back = thumbnails::decode_image_file(path);
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(back->width, image.width);
    EXPECT_EQ(back->height, image.height);
    EXPECT_TRUE(back->pixels == image.pixels);
  }
  // Nothing but the files themselves is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "c"), std::filesystem::directory_iterator()), 1);
}

TEST(ExportEncode, RefusesTypesItDoesNotEncode) {
  testing::TempDir dir;
  const thumbnails::RgbImage image = testing::gradient_image(8, 8);
  // The Original type has no encoding here, and the refusal names the type.
  Status s = encode_export_image(image, dir / "x.bin", ExportImageType::kOriginal, 80);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "Unsupported export encode type: Original");
  // An empty image fails inside the JPEG encoder, and no file is left at the target path.
  Status empty = encode_export_image(thumbnails::RgbImage{}, dir / "y.jpg", ExportImageType::kJpg, 80);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.message().rfind("JPEG turbo encode failed: ", 0), 0u) << empty.message();
  EXPECT_FALSE(std::filesystem::exists(dir / "y.jpg"));
}

}  // namespace
}  // namespace lumvane::exporting

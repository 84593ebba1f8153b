// Files of a few hundred bytes whose headers promise gigapixels: every
// decoder refuses them before it allocates for the promise, and what a
// decode may hold is the decode budget's to say.
#include <gtest/gtest.h>

#include "base/memory_budget.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/analysis_decode.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/jpeg_decode.h"
#include "thumbnails/jpeg_region_decode.h"
#include "thumbnails/preview_render.h"

namespace lumvane::thumbnails {
namespace {

namespace fs = std::filesystem;

std::string tiff_claiming(std::uint32_t width, std::uint32_t height) {
  testing::TempDir dir;
  testing::write_tiff(dir / "x.tif", testing::gradient_image(16, 8));
  std::string tiff = testing::read_file(dir / "x.tif");
  if (!testing::patch_tiff_tag(tiff, 256, width) || !testing::patch_tiff_tag(tiff, 257, height)) {
    throw std::runtime_error("fixture TIFF has no size tags");
  }
  return tiff;
}

struct Hostile {
  const char* name;
  std::string bytes;
  std::string want;
};

std::vector<Hostile> hostile_files() {
  const auto small = testing::textured_image(64, 48);
  const std::string progressive = testing::with_jpeg_frame_size(testing::make_progressive_jpeg(small), 22000, 22000);
  const std::string baseline = testing::with_jpeg_frame_size(testing::make_jpeg(small), 22000, 22000);
  const auto missing = [](const std::string& jpeg) {
    return "JPEG data missing: " + std::to_string(jpeg.size()) + " bytes cannot hold a 22000x22000 image";
  };
  return {
      {"a.png", testing::with_png_size(testing::make_png(testing::solid_image(4, 4, 9, 9, 9)), 22000, 22000),
       "png: image data missing"},
      {"prog.jpg", progressive, missing(progressive)},
      {"base.jpg", baseline, missing(baseline)},
      {"a.tif", tiff_claiming(20000, 20000), "tiff: image data missing"},
      // A lossless WebP can fill a huge frame from a few bytes for real:
      // only the budget stops it (its buffer and our copy).
      {"a.webp", testing::with_webp_lossless_size(testing::make_webp(testing::solid_image(8, 8, 1, 2, 3)), 16383, 16383),
       base::memory_budget_exceeded_text(std::uint64_t{16383} * 16383 * 3 * 2, base::kDecodeMemoryBudgetBytes)},
  };
}

TEST(HostileHeaders, EveryDecodeOfAClaimedGigapixelFailsBeforeReservingForIt) {
  testing::TempDir dir;
  for (const Hostile& h : hostile_files()) {
    SCOPED_TRACE(h.name);
    const fs::path path = dir / h.name;
    testing::write_file(path, h.bytes);
    base::decode_memory_budget().reset_peak();
    const std::string ext = fs::path(h.name).extension().string().substr(1);
    auto thumb = decode_standard_photo(path, ext, 480);
    ASSERT_FALSE(thumb);
    EXPECT_EQ(thumb.message(), h.want);
    auto analysis = decode_for_analysis(path, std::nullopt, 320, nullptr);
    ASSERT_FALSE(analysis);
    if (ext == "jpg") {
      auto region = decode_jpeg_region(h.bytes, 0, 0, 2000, 2000);
      ASSERT_FALSE(region);
      EXPECT_EQ(region.message(), thumb.message());
    }
    // The file's bytes, nothing for the promised pixels.
    EXPECT_LE(base::decode_memory_budget().peak_bytes(), h.bytes.size() + (64u << 20));
    EXPECT_EQ(base::decode_memory_budget().in_use_bytes(), 0u);
  }
}

TEST(HostileHeaders, AProgressiveDecodeReservesTheWholeFramesCoefficientsAndNoMore) {
  const auto image = testing::textured_image(1600, 1200);
  const std::string progressive = testing::make_progressive_jpeg(image);
  base::decode_memory_budget().reset_peak();
  auto thumb = decode_jpeg_scaled(progressive, 200);
  ASSERT_TRUE(thumb) << thumb.message();
  // 4:2:0 at 1600 x 1200: 1.5 blocks' worth of 2-byte coefficients a pixel.
  const std::uint64_t coefficients = 1600ull * 1200 * 3 / 2 * 2;
  EXPECT_GE(base::decode_memory_budget().peak_bytes(), coefficients);
  EXPECT_LE(base::decode_memory_budget().peak_bytes(), coefficients + (16u << 20));
  auto baseline = decode_jpeg_scaled(testing::make_jpeg(image), 200);
  ASSERT_TRUE(baseline) << baseline.message();
}

}  // namespace
}  // namespace lumvane::thumbnails

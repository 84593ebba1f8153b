// The develop passes: tiling, blur radii and margins, the pipeline cache and
// input slots, the blur edges, and parity of the Vulkan device (lavapipe
// here) with the C++ reference on generated photos.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/develop_settings.h"
#include "manual_edit/gpu/adjustments_from_json.h"
#include "manual_edit/gpu/develop_passes.h"
#include "manual_edit/gpu/half_float.h"
#include "support/image_fixtures.h"

namespace lumvane::manual_edit::gpu {
namespace {

using thumbnails::RgbImage;

// The device of this process, made once; null when there is none (CI always
// has lavapipe, so a skip there is a fault of the machine's set-up).
ComputeBackend* vulkan() {
  // Made on the first call and shared by every test in the process. A failed creation is stored as
  // null, so later calls return null at once instead of trying again.
  static std::unique_ptr<ComputeBackend> device = [] {
    auto made = create_vulkan_backend();
    return made ? std::move(*made) : nullptr;
  }();
  return device.get();
}

// Made on the first call and kept for the process. Unlike vulkan(), it takes the creation's value
// directly and does not check for a failure.
ComputeBackend& reference() {
  static std::unique_ptr<ComputeBackend> backend = std::move(create_reference_backend().value());
  return *backend;
}

// Holds the state that process_and_readback keeps between develops on one backend: the optional
// cache, empty until the first develop fills it, and three input slots. Reusing one Pipeline
// across calls is what lets later calls find a grown cache or a kept upload. A fresh Pipeline
// starts with neither.
struct Pipeline {
  explicit Pipeline(ComputeBackend* b) : backend(b) {}
  ComputeBackend* backend;
  std::optional<PipelineCache> cache;
  std::array<InputSlot, 3> slots;

  // Builds the adjustment record from the JSON settings, then develops through slot 1 by default.
  // With no key there is no identity to match, so the kept upload is not reused, even for the same
  // image twice in a row.
  Result<GpuDevelopResult> develop(const RgbImage& image, const nlohmann::json& settings, bool is_raw = false,
                                   std::optional<ImageIdentity> key = std::nullopt, int slot = 1) {
    auto record = std::make_unique<AllAdjustments>(develop_record(settings, is_raw));
    return process_and_readback(*backend, cache, slots[slot], key, image, *record);
  }
};

// Sharp gradients, noise and saturated patches in one photo.
RgbImage parity_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  // The byte count is formed in std::size_t, so width times height times 3 cannot wrap in 32-bit
  // arithmetic.
  RgbImage img{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-40, 40);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * width + x) * 3];
      // Picks one of five patch kinds from diagonal bands of 37 by 29 cells. For example, (0, 0)
      // gives patch 0, saturated red with a green ramp. (40, 0) gives 1 + 0 = 1, pure blue.
      // Patches 2 to 4 are noisy gradients.
      const int patch = static_cast<int>((x / 37 + y / 29) % 5);
      if (patch == 0) {  // saturated
        p[0] = 255, p[1] = static_cast<std::uint8_t>((x * 7) & 0xff), p[2] = 0;
      } else if (patch == 1) {
        p[0] = 0, p[1] = 0, p[2] = 255;
      } else {
        // Red ramps across the width, green down the height and blue along the diagonal up to
        // about half. With width 100, x = 99 gives 99 * 255 / 99 = 255. The max with 1 keeps a
        // one-pixel-wide or one-pixel-high image from dividing by zero.
        const int base[3] = {static_cast<int>(x * 255 / std::max(1u, width - 1)),
                             static_cast<int>(y * 255 / std::max(1u, height - 1)),
                             static_cast<int>((x + y) * 127 / std::max(1u, width + height))};
        // Noise of up to 40 levels either way is clamped to a byte. The generator is seeded and
        // drawn only here, in a fixed pixel order, so a seed always yields the same photo.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
      }
    }
  }
  return img;
}

// Holds the largest absolute difference in levels over all channels, and the mean difference for
// each of the four RGBA channels.
struct Difference {
  int max = 0;
  double mean[4] = {};
};

// Walks a's pixel count at four bytes per pixel and reads b at the same indices, so b must be at
// least as large as a. An empty image gives means of 0 rather than dividing by zero.
Difference compare(const EditImage& a, const EditImage& b) {
  Difference d;
  const std::size_t n = std::size_t{a.width} * a.height;
  double sum[4] = {};
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 4; ++c) {
      const int delta = std::abs(int(a.pixels[i * 4 + c]) - int(b.pixels[i * 4 + c]));
      d.max = std::max(d.max, delta);
      sum[c] += delta;
    }
  }
  for (int c = 0; c < 4; ++c) d.mean[c] = n ? sum[c] / double(n) : 0;
  return d;
}

TEST(DevelopPasses, TilesWalkRowsThenColumnsWithTheirMargins) {
  // A 2048 by 2048 image fits in one tile. Its padded bounds stay at the image edges, because the
  // margin is cut off where the photo ends.
  const auto one = plan_tiles(2048, 2048, 128);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].px0, 0u);
  EXPECT_EQ(one[0].px1, 2048u);

  // One column past 2048 forces a second tile that is one pixel wide. Its padded width is that
  // pixel plus the 128-pixel margin on its left: 1 + 128 = 129.
  const auto two = plan_tiles(2049, 100, 128);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].x0, 2048u);
  EXPECT_EQ(two[1].x1, 2049u);
  EXPECT_EQ(two[1].px1 - two[1].px0, 129u);
  EXPECT_EQ(two[1].py1 - two[1].py0, 100u);

  // Five thousand by 4500 needs three columns and three rows of 2048, so 9 tiles in row-major
  // order. Index 4 is the centre tile: it starts at 2048 and ends at 4096, and both are widened by
  // the 150 margin.
  const auto grid = plan_tiles(5000, 4500, 150);
  ASSERT_EQ(grid.size(), 9u);
  EXPECT_EQ(grid[1].x0, 2048u);  // the second column of the first row
  EXPECT_EQ(grid[1].y0, 0u);
  EXPECT_EQ(grid[4].px0, 2048u - 150);
  EXPECT_EQ(grid[4].py1, 4096u + 150);
}

TEST(DevelopPasses, BlurRadiiFollowTheShortSide) {
  std::vector<std::uint32_t> radii;
  // The base radii are scaled by the photo's size. At 6000 by 4000 they become 4, 13, 30 and 149
  // pixels.
  for (float base : kBlurBaseRadii) radii.push_back(blur_radius(base, 6000, 4000));
  EXPECT_EQ(radii, (std::vector<std::uint32_t>{4, 13, 30, 149}));
  EXPECT_EQ(blur_radius(1.0f, 800, 600), 1u);
  // Even a one-pixel-high photo gets a radius of 1, not 0.
  EXPECT_EQ(blur_radius(1.0f, 10, 1), 1u);  // never 0
  // The margin covers the largest radius.
  EXPECT_EQ(tile_margin(6000, 4000), 149u);
  // For the smaller photo the margin is 128, the same margin the tiling test uses.
  EXPECT_EQ(tile_margin(3000, 2000), 128u);
}

TEST(DevelopPasses, TheCacheGrowsToTheImageAndIsKeptForSmallerOnes) {
  Pipeline p{&reference()};
  const nlohmann::json settings = nlohmann::json::object();
  // A 100 by 100 image gives a 256 by 256 capacity. A later 300 by 200 image grows only the width,
  // to 512, while the height of 256 already fits.
  ASSERT_TRUE(p.develop(testing::gradient_image(100, 100), settings));
  EXPECT_EQ(p.cache->capacity_width, 256u);
  EXPECT_EQ(p.cache->capacity_height, 256u);
  ASSERT_TRUE(p.develop(testing::gradient_image(300, 200), settings));
  EXPECT_EQ(p.cache->capacity_width, 512u);
  EXPECT_EQ(p.cache->capacity_height, 256u);
  // A 200 by 200 image fits within 512 by 256, so the same resources object is kept and the
  // capacity does not shrink.
  const PassResources* built = p.cache->resources.get();
  ASSERT_TRUE(p.develop(testing::gradient_image(200, 200), settings));
  EXPECT_EQ(p.cache->resources.get(), built);
  EXPECT_EQ(p.cache->capacity_width, 512u);
}

TEST(DevelopPasses, AKeptUploadIsReusedOnlyForTheSameKeyAndSize) {
  Pipeline p{&reference()};
  const RgbImage small = testing::gradient_image(64, 48);
  const RgbImage other = testing::gradient_image(48, 64);
  const nlohmann::json settings = nlohmann::json::object();
  struct Step {
    const char* name;
    const RgbImage* image;
    std::optional<ImageIdentity> key;
    bool hit;
  };
  // The steps run in order, and each one's expected hit depends on what the step before it left in
  // slot 1. A hit needs the same key and the same size. Changing either misses, and no key always
  // misses.
  const Step steps[] = {{"first", &small, 7, false},       {"again", &small, 7, true},
                        {"another key", &small, 8, false}, {"new size", &other, 8, false},
                        {"no key", &other, std::nullopt, false}, {"no key again", &other, std::nullopt, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    auto out = p.develop(*s.image, settings, false, s.key);
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(out->cache_hit, s.hit);
  }
}

TEST(DevelopPasses, AnImageWiderThanTheDeviceAllowsIsRefused) {
  for (ComputeBackend* backend : {vulkan(), &reference()}) {
    if (!backend) continue;
    const std::uint32_t m = backend->max_texture_dimension_2d();
    Pipeline p{backend};
    // The photo is one pixel wider than the device's limit. The refusal carries the exact message,
    // and slot 1 holds no texture afterwards, which shows the size check comes before any upload.
    auto out = p.develop(testing::solid_image(m + 1, 1, 1, 2, 3), nlohmann::json::object());
    EXPECT_EQ(out.message(), "Image " + std::to_string(m + 1) + "x1 exceeds GPU max texture dimension " +
                                 std::to_string(m));
    EXPECT_FALSE(p.slots[1].texture);  // nothing uploaded
  }
}

// Values 0 (black) or 1 (white) per texel of a work texture, read back.
std::vector<float> reds_of(ComputeBackend& backend, PassResources& resources, WorkTexture t, std::uint32_t pw,
                           std::uint32_t ph) {
  // Each texel is 8 bytes, four half floats. Only the first half, red, is decoded, from its two
  // little-endian bytes. If the read fails the test is marked failed and an empty list comes back.
  auto bytes = backend.read_texture_region(resources, t, pw, ph);
  EXPECT_TRUE(bytes) << bytes.message();
  std::vector<float> reds;
  for (std::size_t i = 0; bytes && i < bytes->size(); i += 8) {
    reds.push_back(half_to_float(static_cast<std::uint16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8))));
  }
  return reds;
}

TEST(DevelopPasses, BlurEdgesRepeatThePaddedRowAndThePhotosColumn) {
  // Rows above 100 and columns left of 10 are white, the rest black.
  RgbImage img = testing::solid_image(200, 300, 0, 0, 0);
  // White covers rows 0 to 99 and columns 0 to 9 of the 200 by 300 photo. Everything else is
  // black.
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) {
      if (y < 100 || x < 10) std::fill_n(&img.pixels[(y * 200 + x) * 3], 3, 255);
    }
  }
  for (ComputeBackend* backend : {vulkan(), &reference()}) {
    if (!backend) continue;
    auto resources = backend->create_pass_resources(256, 256);
    ASSERT_TRUE(resources) << resources.message();
    auto input = backend->create_input_texture(200, 300, to_half_texels(img));
    ASSERT_TRUE(input) << input.message();
    // The padded tile starts at (5, 100): its first row is black, its first
    // columns see the white ones left of them.
    const BlurParams params{8, 5, 100, 100, 50, {0, 0, 0}};
    // The parameters give radius 8 and a padded tile starting at photo (5, 100), 100 wide and 50
    // high.
    ASSERT_TRUE(backend->run_blur_pass(**resources, **input, WorkTexture::kClarityBlur, params));
    const auto reds = reds_of(*backend, **resources, WorkTexture::kClarityBlur, 100, 50);
    ASSERT_EQ(reds.size(), 5000u);
    // Tile index 50 is photo (55, 100), black, with white rows directly above it. A 0 here shows
    // the blur repeats the tile's first row instead of reading rows above the tile.
    EXPECT_EQ(reds[50], 0.0f) << "row 0 of the tile saw rows above it";
    // Photo column 5: its taps up to +4 are white (sigma 4).
    EXPECT_NEAR(reds[30 * 100 + 0], 0.883f, 0.002f);
    // Tile row 30, column 6 is photo column 11. Its taps reach columns 3 to 9, which are white, so
    // it must come out above zero.
    EXPECT_GT(reds[30 * 100 + 6], 0.01f) << "photo column 11 sees its white neighbours";

    // At the photo's left edge the edge column repeats: x = 0 weighs every
    // tap left of it as the white column 0.
    const BlurParams edge{8, 0, 150, 100, 50, {0, 0, 0}};
    ASSERT_TRUE(backend->run_blur_pass(**resources, **input, WorkTexture::kClarityBlur, edge));
    const auto at_edge = reds_of(*backend, **resources, WorkTexture::kClarityBlur, 100, 50);
    // At photo column 0, the taps to the left repeat the white column 0 and those to the right
    // reach white columns 1 to 8, so the result is fully white.
    EXPECT_NEAR(at_edge[25 * 100 + 0], 1.0f, 0.001f);
    // Either side of the white-black border, mirror images.
    EXPECT_NEAR(at_edge[25 * 100 + 9] + at_edge[25 * 100 + 10], 1.0f, 0.002f);
  }
}

TEST(DevelopPasses, BlurTexturesMatchTheReference) {
  // The three cases are radius 1 over the whole photo, radius 30 on an inner tile at (40, 20), and
  // the largest radius, 149, on a tile touching the left edge. Both backends get 512 by 256
  // resources, which cover the 300 by 220 photo.
  ComputeBackend* device = vulkan();
  if (!device) GTEST_SKIP() << "no Vulkan device";
  const RgbImage img = parity_image(300, 220, 3);
  const BlurParams params[] = {{1, 0, 0, 300, 220, {}}, {30, 40, 20, 200, 180, {}}, {149, 0, 10, 300, 200, {}}};
  for (const BlurParams& p : params) {
    SCOPED_TRACE("radius " + std::to_string(p.radius));
    std::vector<float> got[2];
    int i = 0;
    for (ComputeBackend* backend : {device, &reference()}) {
      auto resources = backend->create_pass_resources(512, 256);
      auto input = backend->create_input_texture(300, 220, to_half_texels(img));
      ASSERT_TRUE(resources && input);
      ASSERT_TRUE(backend->run_blur_pass(**resources, **input, WorkTexture::kStructureBlur, p));
      got[i++] = reds_of(*backend, **resources, WorkTexture::kStructureBlur, p.input_width, p.input_height);
    }
    ASSERT_EQ(got[0].size(), got[1].size());
    float worst = 0;
    for (std::size_t k = 0; k < got[0].size(); ++k) worst = std::max(worst, std::fabs(got[0][k] - got[1][k]));
    EXPECT_LE(worst, 2.0f / 1024);  // two half-float steps below 1
  }
}

TEST(DevelopPasses, DefaultsKeepAnSrgbPhotoWithinOneLevel) {
  const RgbImage img = parity_image(100, 40, 5);  // 100 wide: a read-back pitch of 512 for 400 bytes
  for (ComputeBackend* backend : {vulkan(), &reference()}) {
    if (!backend) continue;
    Pipeline p{backend};
    // With default adjustments every RGB level stays within one of the input, and alpha comes back
    // as 255 on both backends.
    auto out = p.develop(img, default_adjustments());
    ASSERT_TRUE(out) << out.message();
    ASSERT_EQ(out->image.pixels.size(), 100u * 40 * 4);
    int worst = 0;
    for (std::size_t i = 0; i < 100u * 40; ++i) {
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(int(out->image.pixels[i * 4 + c]) - int(img.pixels[i * 3 + c])));
      }
      EXPECT_EQ(out->image.pixels[i * 4 + 3], 255);
    }
    EXPECT_LE(worst, 1);
  }
}

// Develops a photo on both and compares them: at most 2 levels apart
// anywhere, at most 0.25 on average in every channel. Pipelines kept between
// calls keep their compiled shaders.
void expect_parity(Pipeline& gpu, Pipeline& cpu, const RgbImage& img, const nlohmann::json& settings, bool is_raw,
                   const std::string& name) {
  SCOPED_TRACE(name);
  // Each backend is timed, but the times are only printed. The test passes or fails on the pixel
  // differences alone.
  const auto t0 = std::chrono::steady_clock::now();
  auto on_gpu = gpu.develop(img, settings, is_raw);
  const auto t1 = std::chrono::steady_clock::now();
  auto on_cpu = cpu.develop(img, settings, is_raw);
  const auto t2 = std::chrono::steady_clock::now();
  ASSERT_TRUE(on_gpu) << on_gpu.message();
  ASSERT_TRUE(on_cpu) << on_cpu.message();
  const Difference d = compare(on_gpu->image, on_cpu->image);
  std::printf("[parity] %s: max %d, mean %.4f %.4f %.4f %.4f; vulkan %.0f ms, reference %.0f ms\n", name.c_str(),
              d.max, d.mean[0], d.mean[1], d.mean[2], d.mean[3],
              std::chrono::duration<double, std::milli>(t1 - t0).count(),
              std::chrono::duration<double, std::milli>(t2 - t1).count());
  EXPECT_LE(d.max, 2);
  for (double mean : d.mean) EXPECT_LE(mean, 0.25);
}

// A generated photo of that size with the default settings.
void expect_parity(ComputeBackend& device, std::uint32_t width, std::uint32_t height, bool is_raw) {
  // Fresh pipelines are made for each size, so each cache is sized for that photo alone. The seed
  // is the width, so the raw and non-raw runs at 64 by 48 develop the same photo.
  Pipeline gpu{&device};
  Pipeline cpu{&reference()};
  expect_parity(gpu, cpu, parity_image(width, height, width), default_adjustments(), is_raw,
                std::to_string(width) + "x" + std::to_string(height) + (is_raw ? " raw" : ""));
}

TEST(DevelopPasses, VulkanMatchesTheReference) {
  ComputeBackend* device = vulkan();
  if (!device) GTEST_SKIP() << "no Vulkan device";
  expect_parity(*device, 64, 48, false);
  expect_parity(*device, 64, 48, true);
  expect_parity(*device, 2049, 100, false);  // two tiles, the second one pixel wide
  expect_parity(*device, 100, 2049, true);   // two rows of tiles
}

// The develop settings with `changes` merged over the defaults.
nlohmann::json settings_with(const nlohmann::json& changes) {
  // merge_patch follows JSON merge patch rules: nested objects merge key by key, and a null value
  // removes a key.
  nlohmann::json settings = default_adjustments();
  settings.merge_patch(changes);
  return settings;
}

TEST(DevelopPasses, EveryToneAndColourStageMatchesTheReference) {
  ComputeBackend* device = vulkan();
  if (!device) GTEST_SKIP() << "no Vulkan device";
  using nlohmann::json;
  const json wheel = {{"hue", 200}, {"saturation", 60}, {"luminance", -20}};
  const json bent = json::array({json{{"x", 0}, {"y", 20}}, json{{"x", 90}, {"y", 70}}, json{{"x", 200}, {"y", 230}},
                                 json{{"x", 255}, {"y", 240}}});
  struct Stage {
    const char* name;
    json changes;
  };
  const Stage stages[] = {
      {"exposure", {{"exposure", 1.3}}},
      {"exposure past two stops", {{"exposure", -2.7}}},
      {"brightness", {{"brightness", 0.9}}},
      {"contrast", {{"contrast", 60}}},
      {"highlights", {{"highlights", -70}}},
      {"shadows", {{"shadows", 80}}},
      {"whites", {{"whites", 40}}},
      {"blacks", {{"blacks", -60}}},
      {"dehaze", {{"dehaze", 45}}},
      {"white balance", {{"temperature", -30}, {"tint", 20}}},
      {"calibration", {{"colorCalibration", {{"redHue", 40}, {"blueSaturation", 50}, {"shadowsTint", -30}}}}},
      {"hsl", {{"hsl", {{"reds", {{"hue", 40}, {"saturation", -30}}}, {"blues", {{"luminance", 50}}}}}}},
      {"hue", {{"hue", 35}}},
      {"saturation and vibrance", {{"saturation", 30}, {"vibrance", 70}}},
      {"grading", {{"colorGrading", {{"shadows", wheel}, {"highlights", {{"hue", 40}, {"saturation", 80}}},
                                     {"balance", 30}, {"blending", 70}}}}},
      {"agx", {{"toneMapper", "agx"}}},
      {"curves", {{"curves", {{"luma", bent}, {"red", json::array({json{{"x", 0}, {"y", 0}}, json{{"x", 255}, {"y", 200}}})}}}}},
      {"clipping", {{"showClipping", true}}},
      {"all together",
       {{"exposure", 0.6}, {"brightness", -0.4}, {"contrast", 35}, {"highlights", -40}, {"shadows", 30},
        {"whites", 15}, {"blacks", -20}, {"dehaze", 20}, {"temperature", 12}, {"tint", -8}, {"saturation", 15},
        {"vibrance", 25}, {"hue", -10}, {"toneMapper", "agx"}, {"hsl", {{"greens", {{"hue", -30}}}}},
        {"colorGrading", {{"midtones", wheel}}}, {"curves", {{"luma", bent}}}}},
  };
  // Every stage runs on the same two pipelines and the same photo, so both caches and compiled
  // shaders carry over between stages.
  Pipeline gpu{device};
  Pipeline cpu{&reference()};
  const RgbImage img = parity_image(64, 48, 11);
  for (const Stage& stage : stages) expect_parity(gpu, cpu, img, settings_with(stage.changes), false, stage.name);
  // The last stage is "all together". It is run again as raw to cover the raw path with every
  // stage active.
  expect_parity(gpu, cpu, img, settings_with(stages[std::size(stages) - 1].changes), true, "all together, raw");
}

TEST(DevelopPasses, ALookUpTableNamedWithoutATableBoundLeavesThePhoto) {
  // The passes bind a one-texel placeholder: blending toward it would turn
  // the photo black at full intensity.
  const RgbImage img = parity_image(64, 48, 13);
  const nlohmann::json named = settings_with({{"lutPath", "/looks/film.cube"}, {"lutIntensity", 100}});
  const nlohmann::json scene = settings_with({{"lutPath", "/looks/film.cube"}, {"lutIsSceneReferred", true}});
  // The plain develop runs first on the same pipeline. Both table settings must then give
  // byte-for-byte the same pixels as it does.
  for (ComputeBackend* backend : {vulkan(), &reference()}) {
    if (!backend) continue;
    Pipeline p{backend};
    auto plain = p.develop(img, default_adjustments());
    ASSERT_TRUE(plain) << plain.message();
    for (const nlohmann::json* settings : {&named, &scene}) {
      auto with_table = p.develop(img, *settings);
      ASSERT_TRUE(with_table) << with_table.message();
      EXPECT_EQ(with_table->image.pixels, plain->image.pixels);
    }
  }
}

// Camera-sized photos (3000x2000, a 4096-pixel short side) take lavapipe
// minutes: the develop benchmark compares them.

}  // namespace
}  // namespace lumvane::manual_edit::gpu

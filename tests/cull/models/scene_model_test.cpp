// The scene model wrapper on generated networks (what the model is fed,
// outputs that are not one vector per image), and the starter model telling
// generated bursts apart from other scenes.
#include "cull/models/scene_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>

#include "cull/models/models_fixture.h"

namespace lumvane::models {
namespace {

using testing_fixture::load_scene_model;
using testing_fixture::test_model;
using thumbnails::RgbImage;

constexpr std::size_t kSide = 224;
constexpr std::size_t kPlane = kSide * kSide;

TEST(SceneModel, AThreeHundredByTwoHundredPhotoIsScaledTo336By224AndCroppedToColumns56To279) {
  // Red climbs from 0 at x = 0 to 255 at x = 299; green and blue are flat.
  RgbImage photo{300, 200, std::vector<std::uint8_t>(300 * 200 * 3)};
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 300; ++x) {
      std::uint8_t* p = &photo.pixels[(std::size_t{y} * 300 + x) * 3];
      p[0] = static_cast<std::uint8_t>(std::lround(x * 255.0 / 299.0));
      p[1] = 200;
      p[2] = 60;
    }
  }
  // The network hands back its input, so the embedding is the scene tensor
  // scaled to unit length; the flat green plane gives that scale back.
  const auto scene = load_scene_model(test_model("flatten224.onnx"), 4);
  const RgbImage* refs[] = {&photo};
  auto embedded = scene->embed_scene_batch(refs);
  ASSERT_TRUE(embedded) << embedded.message();
  ASSERT_EQ(embedded->size(), 1u);
  const std::vector<float>& v = embedded->front().vector;
  ASSERT_EQ(v.size(), 3 * kPlane);
  const float green = (200.0f / 255.0f - 0.456f) / 0.224f;
  const float scale = green / v[kPlane + 100 * kSide + 100];
  auto red_byte = [&](std::size_t x, std::size_t y) { return (v[y * kSide + x] * scale * 0.229f + 0.485f) * 255.0f; };

  // Crop column c is column 56 + c of the 336-wide image, which samples the
  // photo at (56 + c + 0.5) / 1.12 - 0.5.
  for (std::size_t c : {0u, 112u, 223u}) {
    SCOPED_TRACE(c);
    const double source_x = (56.0 + c + 0.5) / 1.12 - 0.5;
    for (std::size_t y : {0u, 100u, 223u}) EXPECT_NEAR(red_byte(c, y), source_x * 255.0 / 299.0, 1.5) << "row " << y;
  }
}

TEST(SceneModel, AnOutputThatIsNotOneVectorPerImageIsRefused) {
  RgbImage photo{64, 48, std::vector<std::uint8_t>(64 * 48 * 3, 90)};
  const RgbImage* refs[] = {&photo, &photo};
  struct Case {
    const char* model;
    std::string want;
  } cases[] = {
      {"scene_rank3.onnx", "dino output shape [2, 16, 1] is not [2, D]"},
      {"scene_grid2.onnx", "dino output shape [2, 16, 2, 2] is not [2, D]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto embedded = load_scene_model(test_model(c.model), 4)->embed_scene_batch(refs);
    ASSERT_FALSE(embedded);
    EXPECT_EQ(embedded.message(), c.want);
  }
}

// A generated scene, all drawn from the seed: a sky gradient over ground of
// its own palette and brightness, stripes or checks on the ground, and a
// few to a few dozen rectangles and discs of their own sizes.
RgbImage generated_scene(unsigned seed, std::uint32_t width = 640, std::uint32_t height = 480) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float light = 0.3f + 0.7f * unit(rng);
  auto colour = [&] { return std::array<float, 3>{255 * light * unit(rng), 255 * light * unit(rng), 255 * light * unit(rng)}; };
  const auto top = colour(), bottom = colour(), ground = colour(), pattern = colour();
  const float horizon = (0.2f + 0.6f * unit(rng)) * height;
  const float period = 8.0f + 60.0f * unit(rng);
  const bool checks = unit(rng) < 0.5f;
  struct Shape {
    bool disc;
    float x, y, rx, ry;
    std::array<float, 3> c;
  };
  std::vector<Shape> shapes;
  const int count = 3 + static_cast<int>(unit(rng) * 30);
  const float size = 0.02f + 0.2f * unit(rng);
  for (int i = 0; i < count; ++i)
    shapes.push_back({unit(rng) < 0.5f, unit(rng) * width, unit(rng) * height, (0.3f + unit(rng)) * size * width,
                      (0.3f + unit(rng)) * size * height, colour()});
  std::normal_distribution<float> grain(0.0f, 4.0f);
  RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::array<float, 3> c;
      if (y < horizon) {
        for (int k = 0; k < 3; ++k) c[k] = top[k] + (bottom[k] - top[k]) * (y / horizon);
      } else {
        const bool odd = (static_cast<int>(x / period) + (checks ? static_cast<int>(y / period) : 0)) % 2 == 1;
        c = odd ? pattern : ground;
      }
      for (const Shape& s : shapes) {
        const float dx = (x - s.x) / s.rx, dy = (y - s.y) / s.ry;
        if (s.disc ? dx * dx + dy * dy <= 1.0f : std::abs(dx) <= 1.0f && std::abs(dy) <= 1.0f) c = s.c;
      }
      for (int k = 0; k < 3; ++k)
        image.pixels[(std::size_t{y} * width + x) * 3 + k] =
            static_cast<std::uint8_t>(std::clamp(c[k] + grain(rng), 0.0f, 255.0f));
    }
  }
  return image;
}

// The next frame of a burst: the framing moved by up to 3 % and zoomed by up
// to 5 %, the exposure changed by up to a third of a stop, a slight blur.
RgbImage burst_frame(const RgbImage& scene, std::mt19937& rng) {
  std::uniform_real_distribution<float> zoom(0.90f, 0.95f), shift(-0.03f, 0.03f), stops(-0.33f, 0.33f);
  const float z = zoom(rng);
  const auto w = static_cast<std::uint32_t>(scene.width * z);
  const auto h = static_cast<std::uint32_t>(scene.height * z);
  const auto left = static_cast<std::uint32_t>((scene.width - w) / 2.0f + shift(rng) * scene.width);
  const auto top = static_cast<std::uint32_t>((scene.height - h) / 2.0f + shift(rng) * scene.height);
  const float gain = std::exp2(stops(rng));
  RgbImage frame{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        // A 3 x 3 box blur of the source around the frame's pixel.
        float sum = 0;
        for (int oy = -1; oy <= 1; ++oy)
          for (int ox = -1; ox <= 1; ++ox) {
            const auto sx = std::clamp<std::int64_t>(std::int64_t{left} + x + ox, 0, scene.width - 1);
            const auto sy = std::clamp<std::int64_t>(std::int64_t{top} + y + oy, 0, scene.height - 1);
            sum += scene.pixels[(static_cast<std::size_t>(sy) * scene.width + static_cast<std::size_t>(sx)) * 3 + k];
          }
        frame.pixels[(std::size_t{y} * w + x) * 3 + k] =
            static_cast<std::uint8_t>(std::clamp(sum / 9.0f * gain, 0.0f, 255.0f));
      }
    }
  }
  return frame;
}

float cosine(const SceneEmbedding& a, const SceneEmbedding& b) {
  float dot = 0;
  for (std::size_t i = 0; i < a.vector.size(); ++i) dot += a.vector[i] * b.vector[i];
  return dot;
}

TEST(SceneModel, TheStarterModelPutsBurstFramesCloserTogetherThanOtherScenes) {
  if (!LUMVANE_MODEL_MANIFEST_IS_STARTER) GTEST_SKIP() << "built with a release manifest";
  const auto scene = load_scene_model(std::filesystem::path(LUMVANE_STARTER_MODELS) / "starter-scene.onnx", 4);
  constexpr int kScenes = 8, kFrames = 4;
  std::mt19937 rng(11);
  std::vector<RgbImage> frames;
  for (int s = 0; s < kScenes; ++s) {
    const RgbImage base = generated_scene(100 + s);
    for (int f = 0; f < kFrames; ++f) frames.push_back(burst_frame(base, rng));
  }
  std::vector<const RgbImage*> refs;
  for (const RgbImage& f : frames) refs.push_back(&f);
  auto embedded = scene->embed_scene_batch(refs);
  ASSERT_TRUE(embedded) << embedded.message();
  ASSERT_EQ(embedded->size(), frames.size());
  float within_min = 2, across_max = -2;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (std::size_t j = i + 1; j < frames.size(); ++j) {
      const float c = cosine((*embedded)[i], (*embedded)[j]);
      if (i / kFrames == j / kFrames)
        within_min = std::min(within_min, c);
      else
        across_max = std::max(across_max, c);
    }
  }
  std::cout << "burst frames: lowest cosine " << within_min << "; other scenes: highest " << across_max << "\n";
  // Burst frames stay within the near-duplicate distance (0.07) of each
  // other; no frame of another scene comes within the scene grouping's
  // distance (0.10), and the gap between the two is clear.
  EXPECT_GE(within_min, 0.93f);
  EXPECT_LT(across_max, 0.90f);
  EXPECT_GE(within_min - across_max, 0.05f);
}

}  // namespace
}  // namespace lumvane::models

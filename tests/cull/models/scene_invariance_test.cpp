// The starter scene embedding on bursts generated from package-shipped
// photos: every spoiled or varied frame stays close to its scene's clean
// frame, and frames of different scenes (two of them the same place with
// another subject) stay apart. One row per transformation, with its lowest
// cosine over the scenes; each table also checks that scenes stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cull/models/models_fixture.h"
#include "cull/models/scene_model.h"
#include "support/burst_frames.h"
#include "thumbnails/image_file_decode.h"

namespace lumvane::models {
namespace {

using thumbnails::RgbImage;
namespace fs = std::filesystem;
using testing::Framing;

RgbImage photo(const fs::path& path) {
  auto image = thumbnails::decode_image_file(path);
  if (!image) throw std::runtime_error(path.string() + ": " + image.error().message);
  return *image;
}

RgbImage sample_photo(const std::string& name) { return photo(fs::path(LUMVANE_SAMPLE_PHOTOS) / name); }

struct Scene {
  std::string name;
  RgbImage photo;
  int place = 0;  // scenes of one place share it
};

// Photographs of everyday scenes, none of them among the photos the model's
// centres were fitted on; the last two are the rocket's launch site with
// someone or something else in front.
std::vector<Scene> scenes() {
  const RgbImage rocket = sample_photo("rocket.jpg");
  const RgbImage astronaut = sample_photo("astronaut.png");
  const RgbImage cat = sample_photo("chelsea.png");
  std::vector<Scene> out;
  int place = 0;
  for (const char* name : {"astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png", "rocket.jpg",
                           "camera.png", "coins.png", "retina.jpg", "hubble_deep_field.jpg"}) {
    out.push_back({name, sample_photo(name), ++place});
  }
  const int rocket_site = 5;
  out.push_back({"grace_hopper.jpg", photo("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"), ++place});
  out.push_back({"rocket site, astronaut", testing::with_subject(rocket, astronaut, 0.7, 0.3), rocket_site});
  out.push_back({"rocket site, cat", testing::with_subject(rocket, cat, 0.6, 0.3), rocket_site});
  return out;
}

// The table's frames are 480 pixels on the long edge: the model sees 224,
// and blur lengths are fractions of the edge.
constexpr std::uint32_t kLongEdge = 480;

struct Row {
  const char* name;
  // From the scene photo and its clean frame.
  std::function<RgbImage(const RgbImage& scene, const RgbImage& clean)> frame;
  float min_cosine;
};

// The rows come in three tables, each a test of its own, each opening with
// the clean frame itself (a byte copy).
enum class Table { kTone, kOptics, kFraming };

std::vector<Row> rows(Table table) {
  using namespace testing;
  auto framed = [](Framing f) { return [f](const RgbImage& s, const RgbImage&) { return camera_frame(s, f, kLongEdge); }; };
  const Row copy = {"byte copy", [](const RgbImage&, const RgbImage& c) { return c; }, 0.99f};
  if (table == Table::kOptics) {
    return {
        copy,
        {"re-encode q90", [](const RgbImage&, const RgbImage& c) { return jpeg_reencoded(c, 90); }, 0.99f},
        {"gaussian blur 0.5 %", [](const RgbImage&, const RgbImage& c) { return gaussian_blurred(c, 0.005); }, 0.92f},
        {"gaussian blur 1 %", [](const RgbImage&, const RgbImage& c) { return gaussian_blurred(c, 0.01); }, 0.92f},
        {"motion blur 2 % level", [](const RgbImage&, const RgbImage& c) { return motion_blurred(c, 0.02, 0); }, 0.92f},
        {"motion blur 2 % diagonal", [](const RgbImage&, const RgbImage& c) { return motion_blurred(c, 0.02, 45); },
         0.92f},
        {"JPEG q60", [](const RgbImage&, const RgbImage& c) { return jpeg_reencoded(c, 60); }, 0.92f},
        {"sensor noise", [](const RgbImage&, const RgbImage& c) { return sensor_noise(c, 0.004, 5); }, 0.92f},
        {"sensor noise at -2 EV",
         [](const RgbImage&, const RgbImage& c) { return sensor_noise(exposed(c, -2), 0.004, 6); }, 0.92f},
    };
  }
  if (table == Table::kFraming) {
    return {
        copy,
        {"shift +3 %", framed(Framing{0.03, 0.03, 1}), 0.92f},
        {"shift -3 %", framed(Framing{-0.03, 0.02, 1}), 0.92f},
        {"zoom +10 %", framed(Framing{0, 0, 1.1}), 0.92f},
        {"zoom -10 %", framed(Framing{0, 0, 1 / 1.1}), 0.92f},
    };
  }
  return {
      copy,
      {"exposure -3 EV", [](const RgbImage&, const RgbImage& c) { return exposed(c, -3); }, 0.92f},
      {"exposure -1.5 EV", [](const RgbImage&, const RgbImage& c) { return exposed(c, -1.5); }, 0.92f},
      {"exposure +1.5 EV", [](const RgbImage&, const RgbImage& c) { return exposed(c, 1.5); }, 0.92f},
      {"exposure +3 EV", [](const RgbImage&, const RgbImage& c) { return exposed(c, 3); }, 0.92f},
      {"white balance warm", [](const RgbImage&, const RgbImage& c) { return white_balanced(c, 1.35, 1.0, 0.7); }, 0.92f},
      {"white balance cool", [](const RgbImage&, const RgbImage& c) { return white_balanced(c, 0.7, 1.0, 1.4); }, 0.92f},
      {"white balance green", [](const RgbImage&, const RgbImage& c) { return white_balanced(c, 0.85, 1.2, 0.85); }, 0.92f},
      {"gamma 0.6", [](const RgbImage&, const RgbImage& c) { return gamma_curved(c, 0.6); }, 0.92f},
      {"gamma 1.6", [](const RgbImage&, const RgbImage& c) { return gamma_curved(c, 1.6); }, 0.92f},
      {"contrast 0.6", [](const RgbImage&, const RgbImage& c) { return contrast_scaled(c, 0.6); }, 0.92f},
      {"contrast 1.5", [](const RgbImage&, const RgbImage& c) { return contrast_scaled(c, 1.5); }, 0.92f},
  };
}

float cosine(const SceneEmbedding& a, const SceneEmbedding& b) {
  float dot = 0;
  for (std::size_t i = 0; i < std::min(a.vector.size(), b.vector.size()); ++i) dot += a.vector[i] * b.vector[i];
  return dot;
}

// Embeddings of frames[scene][row], the clean frame first in each scene.
std::vector<std::vector<SceneEmbedding>> embed_all(const SceneModel& model,
                                                   const std::vector<std::vector<RgbImage>>& frames) {
  std::vector<std::vector<SceneEmbedding>> out;
  for (const auto& scene_frames : frames) {
    std::vector<const RgbImage*> refs;
    for (const RgbImage& f : scene_frames) refs.push_back(&f);
    auto embedded = model.embed_scene_batch(refs);
    if (!embedded) throw std::runtime_error(embedded.message());
    out.push_back(std::move(*embedded));
  }
  return out;
}

struct Closest {
  float cosine = -2;
  std::string pair;
};

struct Measured {
  std::vector<float> row_min;
  std::vector<std::string> row_worst;
  Closest other_place;  // frames of scenes in different places
  Closest same_place;   // frames of different scenes in one place
};

Measured measure(const std::vector<Scene>& sc, const std::vector<Row>& rw,
                 const std::vector<std::vector<SceneEmbedding>>& e) {
  Measured m;
  for (std::size_t r = 0; r < rw.size(); ++r) {
    float lowest = 2;
    std::string worst;
    for (std::size_t s = 0; s < sc.size(); ++s) {
      const float c = cosine(e[s][r], e[s][0]);
      if (c < lowest) lowest = c, worst = sc[s].name;
    }
    m.row_min.push_back(lowest);
    m.row_worst.push_back(worst);
  }
  for (std::size_t a = 0; a < sc.size(); ++a)
    for (std::size_t b = a + 1; b < sc.size(); ++b)
      for (std::size_t i = 0; i < rw.size(); ++i)
        for (std::size_t j = 0; j < rw.size(); ++j) {
          const float c = cosine(e[a][i], e[b][j]);
          Closest& closest = sc[a].place == sc[b].place ? m.same_place : m.other_place;
          if (c > closest.cosine) {
            closest.cosine = c;
            closest.pair = sc[a].name + " (" + rw[i].name + ") / " + sc[b].name + " (" + rw[j].name + ")";
          }
        }
  return m;
}

void check_table(Table table) {
  const std::vector<Scene> sc = scenes();
  const std::vector<Row> rw = rows(table);
  std::vector<std::vector<RgbImage>> frames;
  for (const Scene& s : sc) {
    frames.emplace_back();
    const RgbImage clean = testing::camera_frame(s.photo, {}, kLongEdge);
    for (const Row& r : rw) frames.back().push_back(r.frame(s.photo, clean));
  }
  const auto model = testing_fixture::load_scene_model(fs::path(LUMVANE_STARTER_MODELS) / "starter-scene.onnx", 8);
  const Measured m = measure(sc, rw, embed_all(*model, frames));
  // Another model's figures beside ours, for comparison, when asked for.
  std::optional<Measured> other;
  if (const char* path = std::getenv("LUMVANE_COMPARE_SCENE_MODEL")) {
    other = measure(sc, rw, embed_all(*testing_fixture::load_scene_model(path, 8), frames));
  }

  std::cout << std::fixed << std::setprecision(3);
  for (std::size_t r = 0; r < rw.size(); ++r) {
    std::cout << std::left << std::setw(26) << rw[r].name << " min " << m.row_min[r];
    if (other) std::cout << " (other " << other->row_min[r] << ")";
    std::cout << "  lowest: " << m.row_worst[r] << "\n";
    EXPECT_GE(m.row_min[r], rw[r].min_cosine) << rw[r].name << ", lowest on " << m.row_worst[r];
  }
  std::cout << "scenes of different places max " << m.other_place.cosine;
  if (other) std::cout << " (other " << other->other_place.cosine << ")";
  std::cout << ": " << m.other_place.pair << "\n";
  EXPECT_LE(m.other_place.cosine, 0.80f) << m.other_place.pair;
  // Another subject in the same place changes less of the picture: the
  // embedding keeps such scenes apart less surely (known short of 0.80),
  // but they stay further apart than any frame from its own scene.
  std::cout << "scenes of one place max " << m.same_place.cosine;
  if (other) std::cout << " (other " << other->same_place.cosine << ")";
  std::cout << ": " << m.same_place.pair << "\n";
  EXPECT_LT(m.same_place.cosine, *std::min_element(m.row_min.begin(), m.row_min.end())) << m.same_place.pair;
}

class SceneInvariance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!LUMVANE_MODEL_MANIFEST_IS_STARTER) GTEST_SKIP() << "built with a release manifest";
  }
};

TEST_F(SceneInvariance, ExposureWhiteBalanceAndToneKeepFramesWithTheirScene) { check_table(Table::kTone); }
TEST_F(SceneInvariance, BlurShakeCompressionAndNoiseKeepFramesWithTheirScene) { check_table(Table::kOptics); }
TEST_F(SceneInvariance, ShiftsAndZoomsKeepFramesWithTheirScene) { check_table(Table::kFraming); }

}  // namespace
}  // namespace lumvane::models

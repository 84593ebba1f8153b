// The starter set's real models, run in ONNX Runtime: the signatures their
// wrappers read, faces and objects found in sample photos (the Debian
// package's scikit-image data), and bursts told apart from other scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "cull/models/ort_session.h"
#include "cull/models/preprocess.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/image_resize.h"

namespace lumvane::models {
namespace {

using thumbnails::RgbImage;

// Path of a file in the starter model directory fixed at build time by LUMVANE_STARTER_MODELS;
// existence is not checked here.
std::filesystem::path starter_model(const std::string& name) {
  return std::filesystem::path(LUMVANE_STARTER_MODELS) / name;
}

// On a decode failure this records a non-fatal failure and returns an empty RgbImage, so callers
// that need pixels check the width before using it.
RgbImage sample_photo(const std::string& name) {
  auto image = thumbnails::decode_image_file(std::filesystem::path(LUMVANE_SAMPLE_PHOTOS) / name);
  if (!image) ADD_FAILURE() << name << ": " << image.error().message;
  return image ? *image : RgbImage{};
}

// A load error is recorded as a non-fatal failure and turned into nullptr, which each test then
// stops on with ASSERT_NE or ASSERT_TRUE.
std::shared_ptr<SharedSession> load_cpu(const std::filesystem::path& path) {
  auto session = load_ort_session(path, SessionMode::CpuBasic, 0);
  if (!session) ADD_FAILURE() << session.error().text();
  return session ? *session : nullptr;
}

class StarterModels : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test here is skipped unless the build's model manifest is the starter one, because
    // each test loads files from the starter model set.
    if (!LUMVANE_MODEL_MANIFEST_IS_STARTER) GTEST_SKIP() << "built with a release manifest";
  }
};

// A smooth colour gradient: a face-free, object-free picture.
RgbImage gradient(std::uint32_t width, std::uint32_t height) {
  // Red runs from 80 at the left to 139 at the right, green from 100 at the top to 139 at the
  // bottom, blue from 120 towards 150 at the bottom-right, all by integer division; at 640 x 640,
  // pixel (320, 320) is (110, 120, 127).
  RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Pixels are row-major, interleaved RGB, three bytes each; crop and paste index the same
      // way.
      auto* p = &image.pixels[(std::size_t{y} * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(80 + 60 * x / width);
      p[1] = static_cast<std::uint8_t>(100 + 40 * y / height);
      p[2] = static_cast<std::uint8_t>(120 + 30 * x * y / (width * height));
    }
  }
  return image;
}

// Copies the width x height window whose top-left is (left, top), one whole row at a time; the
// window must lie inside src, as nothing here clips it.
RgbImage crop(const RgbImage& src, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height) {
  RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = &src.pixels[(std::size_t{top + y} * src.width + left) * 3];
    std::copy(row, row + std::size_t{width} * 3, &out.pixels[std::size_t{y} * width * 3]);
  }
  return out;
}

// Both loops stop at dst's right and bottom edges, so a src larger than dst, such as the head
// scaled for a 400-pixel face (667 x 724), is cut off there.
void paste(RgbImage& dst, const RgbImage& src, std::uint32_t left, std::uint32_t top) {
  for (std::uint32_t y = 0; y < src.height && top + y < dst.height; ++y) {
    for (std::uint32_t x = 0; x < src.width && left + x < dst.width; ++x) {
      std::copy_n(&src.pixels[(std::size_t{y} * src.width + x) * 3], 3,
                  &dst.pixels[(std::size_t{top + y} * dst.width + left + x) * 3]);
    }
  }
}

// The face detector's input: the image fitted into the top-left of a 640
// square (the rest 0.0), values (v - 127.5) / 128; and the factor from
// image pixels to input pixels.
std::pair<Tensor4, float> face_input(const RgbImage& image) {
  // The longer side sets the scale: the 800 x 600 gradient gives 0.8 and a 640 x 480 image,
  // leaving rows 480 to 639 at 0.0, the normalised value of 127.5.
  const float scale = 640.0f / static_cast<float>(std::max(image.width, image.height));
  const auto w = static_cast<std::uint32_t>(std::lround(image.width * scale));
  const auto h = static_cast<std::uint32_t>(std::lround(image.height * scale));
  RgbImage small = thumbnails::resize_triangle(image, w, h);
  // NCHW layout with batch 1: value (c, y, x) sits at (c * 640 + y) * 640 + x, and everything
  // outside the fitted image keeps the 0.0 fill.
  Tensor4 t{{1, 3, 640, 640}, std::vector<float>(3 * 640 * 640, 0.0f)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        t.data[(static_cast<std::size_t>(c) * 640 + y) * 640 + x] =
            (small.pixels[(std::size_t{y} * w + x) * 3 + c] - 127.5f) / 128.0f;
  return {std::move(t), scale};
}

// One decoded detection: box holds x0, y0, x1, y1, and points holds five x, y pairs, which the
// landmark test reads as two eyes, the nose and two mouth corners in that order.
struct Face {
  float score = 0;
  float box[4] = {};
  float points[10] = {};
};

// The best-scoring face over the three strides, decoded as distances from
// the anchor centre (column x stride, row x stride), in image pixels.
Face best_face(SharedSession& session, const RgbImage& image) {
  auto [input, scale] = face_input(image);
  auto run = run_session_timed(session, std::move(input));
  if (!run) {
    ADD_FAILURE() << run.error().text();
    return {};
  }
  // best.score starts at 0, so only a positive score replaces it, and with none the all-zero Face
  // is returned.
  Face best;
  // Each stride tiles the 640 input into 640 / stride cells per side with two anchors per cell:
  // 80, 40 and 20 cells give 12800, 3200 and 800 rows, the shapes the signature test expects.
  for (int stride : {8, 16, 32}) {
    const std::size_t cells = 640 / stride;
    const std::size_t count = cells * cells * 2;
    const OutputTensor *scores = nullptr, *boxes = nullptr, *points = nullptr;
    for (const auto& out : run->outputs) {
      // Tables are matched by row count and last dimension, not output order: for stride 8 only
      // 12800-row outputs qualify, and a last dimension of 1 marks scores, 4 boxes and any other
      // the key points.
      const auto width = static_cast<std::size_t>(out.shape.back());
      if (out.data.size() != count * width) continue;
      (width == 1 ? scores : width == 4 ? boxes : points) = &out;
    }
    // A stride whose three tables were not all found is reported and skipped; the other strides
    // are still searched.
    if (!scores || !boxes || !points) {
      ADD_FAILURE() << "stride " << stride << " tables missing";
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      // The strict comparison keeps the first of equal scores, across strides as well as anchors.
      if (scores->data[i] <= best.score) continue;
      // The two anchors of a cell are rows 2n and 2n + 1, so i / 2 is the cell: at stride 16 (40
      // cells) row 85 is cell 42, column 2, row 1, centre (32, 16).
      const float cx = static_cast<float>((i / 2) % cells * stride);
      const float cy = static_cast<float>((i / 2) / cells * stride);
      best.score = scores->data[i];
      const float* d = &boxes->data[i * 4];
      // Distances are in stride units: at stride 16 with cx 32, d[0] of 2 puts the left edge at 0;
      // dividing by scale turns input pixels into image pixels.
      best.box[0] = (cx - d[0] * stride) / scale;
      best.box[1] = (cy - d[1] * stride) / scale;
      best.box[2] = (cx + d[2] * stride) / scale;
      best.box[3] = (cy + d[3] * stride) / scale;
      // Even k are x offsets from cx, odd k are y offsets from cy, scaled like the box.
      for (int k = 0; k < 10; ++k)
        best.points[k] = ((k % 2 == 0 ? cx : cy) + points->data[i * 10 + k] * stride) / scale;
    }
  }
  return best;
}

// The score a face must reach to count as found, shared by the positive and the face-free test.
constexpr float kFaceThreshold = 0.65f;

// Runs each starter model on a constant-filled input and checks the input name and the output
// shapes and values that the decoding in these tests relies on.
TEST_F(StarterModels, EachModelHasTheInputsAndOutputsItsWrapperReads) {
  {
    SCOPED_TRACE("scene");
    auto scene = load_cpu(starter_model("starter-scene.onnx"));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->input_name, "pixel_values");
    // The batch dimension is dynamic, so a batch of three is run and one output row per image is
    // expected.
    EXPECT_EQ(tensor_dim_text(scene->batch), "Dynamic");
    auto run = run_session_timed(*scene, Tensor4{{3, 3, 224, 224}, std::vector<float>(3 * 3 * 224 * 224, 0.25f)});
    ASSERT_TRUE(run) << run.error().text();
    ASSERT_EQ(run->outputs[0].shape.size(), 2u);
    EXPECT_EQ(run->outputs[0].shape[0], 3);
    const auto width = static_cast<std::size_t>(run->outputs[0].shape[1]);
    EXPECT_EQ(width, 449u);  // layout 192, content 256, the calibration column
    // The first image's squared values must sum to 1: its embedding is expected to be unit length.
    double sumsq = 0;
    for (std::size_t k = 0; k < width; ++k) sumsq += run->outputs[0].data[k] * run->outputs[0].data[k];
    EXPECT_NEAR(sumsq, 1.0, 1e-4);
  }
  {
    SCOPED_TRACE("object");
    auto object = load_cpu(starter_model("starter-object.onnx"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->input_name, "images");
    auto run = run_session_timed(*object, Tensor4{{1, 3, 640, 640}, std::vector<float>(3 * 640 * 640, 0.45f)});
    ASSERT_TRUE(run) << run.error().text();
    // 84 rows over 8400 columns: best_object reads rows 0 to 3 as the box and rows 4 to 83 as 80
    // class scores.
    EXPECT_EQ(run->outputs[0].shape, (std::vector<std::int64_t>{1, 84, 8400}));
  }
  {
    SCOPED_TRACE("face detector");
    auto face = load_cpu(starter_model("pack-members/detector.onnx"));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->input_name, "input.1");
    // Zero is the normalised mid-grey that face_input pads with.
    auto run = run_session_timed(*face, Tensor4{{1, 3, 640, 640}, std::vector<float>(3 * 640 * 640, 0.0f)});
    ASSERT_TRUE(run) << run.error().text();
    std::vector<std::vector<std::int64_t>> shapes;
    for (const auto& out : run->outputs) shapes.push_back(out.shape);
    // Scores, then boxes, then key points, each for strides 8, 16 and 32; best_face matches tables
    // by size, so it does not depend on this order.
    const std::vector<std::vector<std::int64_t>> expected = {
        {12800, 1}, {3200, 1}, {800, 1}, {12800, 4}, {3200, 4}, {800, 4}, {12800, 10}, {3200, 10}, {800, 10}};
    EXPECT_EQ(shapes, expected);
  }
}

// The face in the astronaut photo: its box (brows to chin) and eye centres.
constexpr float kAstronautFace[4] = {172, 74, 277, 179};
// Both constants are in the 512-pixel-wide astronaut photo's own pixels, as x, y pairs; these are
// the two eye centres.
constexpr float kAstronautEyes[4] = {203, 102, 248, 103};

TEST_F(StarterModels, FaceDetectorFindsAGeneratedFrontalFaceWithKeyPointsOnTheEyes) {
  auto session = load_cpu(starter_model("pack-members/detector.onnx"));
  ASSERT_NE(session, nullptr);
  const RgbImage astronaut = sample_photo("astronaut.png");
  // The coordinates above hold only for this size of the photo, so a different file stops the test
  // here.
  ASSERT_EQ(astronaut.width, 512u);
  // The head with some margin, scaled so the face is `size` pixels wide, on
  // a plain 640 x 640 background.
  const RgbImage head = crop(astronaut, 140, 40, 175, 190);
  const float face_width = kAstronautFace[2] - kAstronautFace[0];
  for (std::uint32_t size : {48u, 64u, 96u, 160u, 240u, 320u, 400u}) {
    SCOPED_TRACE("face of " + std::to_string(size) + " pixels");
    // The face spans 105 photo pixels (172 to 277); f makes it size pixels wide, e.g. 96 / 105 =
    // 0.914, turning the 175 x 190 head crop into 160 x 174.
    const float f = static_cast<float>(size) / face_width;
    const RgbImage scaled = thumbnails::resize_triangle(head, static_cast<std::uint32_t>(std::lround(175 * f)),
                                                        static_cast<std::uint32_t>(std::lround(190 * f)));
    RgbImage frame = gradient(640, 640);
    // Offsets follow size modulo 7 and 5: size 48 gives an 80 x 87 head at left (560 * 6) / 7 =
    // 480 and top (553 * 3) / 5 = 331; a head wider or taller than 640 gets 0 on that axis and
    // paste clips it.
    const std::uint32_t left = (640 - std::min(scaled.width, 640u)) * (size % 7) / 7;
    const std::uint32_t top = (640 - std::min(scaled.height, 640u)) * (size % 5) / 5;
    paste(frame, scaled, left, top);
    // Maps a photo coordinate into the frame: subtract the crop origin (140, 40), scale by f, add
    // the paste offset; axis 0 gives x, 1 gives y.
    auto at = [&](float x, float y, int axis) { return axis == 0 ? left + (x - 140) * f : top + (y - 40) * f; };

    // The frame is already 640 x 640, so face_input's scale is 1 and results come back in frame
    // pixels.
    const Face face = best_face(*session, frame);
    EXPECT_GE(face.score, kFaceThreshold);
    // A few pixels, relative to the face; small faces are seen at 256 x 256.
    const float tolerance = std::max(0.12f * size, 8.0f);
    // k & ~1 and k | 1 pick the corner's x, y pair (0 and 1 for k of 0 and 1, 2 and 3 for k of 2
    // and 3), and k % 2 chooses which of them is compared.
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(face.box[k], at(kAstronautFace[k & ~1], kAstronautFace[k | 1], k % 2), tolerance) << "box " << k;
    // Half the box's share with the same floor: 8 for faces up to 96 pixels, 24 at 400.
    const float eye_tolerance = std::max(0.06f * size, 8.0f);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(face.points[k], at(kAstronautEyes[k & ~1], kAstronautEyes[k | 1], k % 2), eye_tolerance)
          << "eye coordinate " << k;
    // Nose below the eyes, mouth corners below the nose and either side of it.
    EXPECT_GT(face.points[5], face.points[1]);
    EXPECT_GT(face.points[7], face.points[5]);
    EXPECT_LT(face.points[6], face.points[4]);
    EXPECT_GT(face.points[8], face.points[4]);
  }
}

// Three photos without faces and the synthetic gradient must all score below the face threshold.
TEST_F(StarterModels, FaceDetectorFindsNoFaceOnFaceFreeImages) {
  auto session = load_cpu(starter_model("pack-members/detector.onnx"));
  ASSERT_NE(session, nullptr);
  struct Case {
    const char* name;
    RgbImage image;
  };
  const Case cases[] = {
      {"cat", sample_photo("chelsea.png")},
      {"cup of coffee", sample_photo("coffee.png")},
      {"motorcycle", sample_photo("motorcycle_left.png")},
      {"gradient", gradient(800, 600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(best_face(*session, c.image).score, kFaceThreshold);
  }
}

// class_id stays -1 and score 0 when no class score in the output is positive.
struct Detection {
  int class_id = -1;
  float score = 0;
  float box[4] = {};
};

// The best-scoring column of the object detector's output, its box mapped
// back to the photo's pixels.
Detection best_object(SharedSession& session, const RgbImage& image) {
  // The letterbox step returns the 640 tensor and the placement (scale and padding) that is undone
  // below.
  auto input = letterbox_to_tensor(image, 640);
  if (!input) {
    ADD_FAILURE() << "letterbox failed";
    return {};
  }
  auto [tensor, placement] = std::move(*input);
  auto run = run_session_timed(session, std::move(tensor));
  if (!run) {
    ADD_FAILURE() << run.error().text();
    return {};
  }
  const auto& out = run->outputs[0].data;
  // The output is row-major [84][8400]: value (row, column) is at row * 8400 + column, rows 0 to 3
  // holding cx, cy, w, h in input pixels.
  const std::size_t columns = 8400;
  Detection best;
  for (std::size_t k = 0; k < columns; ++k) {
    for (int c = 0; c < 80; ++c) {
      const float s = out[(4 + c) * columns + k];
      // The maximum runs over every class of every column with no threshold or suppression; the
      // box comes from the winning column.
      if (s <= best.score) continue;
      best.score = s;
      best.class_id = c;
      const float cx = out[k], cy = out[columns + k], w = out[2 * columns + k], h = out[3 * columns + k];
      // Undoing the letterbox: with scale 0.5 and pad_y 80, an input y of 320 maps back to (320 -
      // 80) / 0.5 = 480 photo pixels.
      best.box[0] = (cx - w / 2 - placement.pad_x) / placement.scale;
      best.box[1] = (cy - h / 2 - placement.pad_y) / placement.scale;
      best.box[2] = (cx + w / 2 - placement.pad_x) / placement.scale;
      best.box[3] = (cy + h / 2 - placement.pad_y) / placement.scale;
    }
  }
  return best;
}

TEST_F(StarterModels, ObjectDetectorFindsTheMainSubjectOfSamplePhotos) {
  auto session = load_cpu(starter_model("starter-object.onnx"));
  ASSERT_NE(session, nullptr);
  struct Case {
    const char* photo;
    int class_id;
    float box[4];  // the subject's extent, roughly
  };
  const Case cases[] = {
      {"astronaut.png", 0, {15, 15, 365, 510}},       // person
      {"chelsea.png", 15, {0, 0, 444, 299}},          // cat
      {"motorcycle_left.png", 3, {100, 68, 685, 454}},  // motorcycle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo);
    const RgbImage photo = sample_photo(c.photo);
    const Detection d = best_object(*session, photo);
    EXPECT_EQ(d.class_id, c.class_id);
    EXPECT_GE(d.score, 0.5f);
    // 6% of the longer side: 30.72 pixels when that side is 512.
    const float tolerance = 0.06f * static_cast<float>(std::max(photo.width, photo.height));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(d.box[k], c.box[k], tolerance) << "box " << k;
  }
  // Nothing on a plain picture reaches the wrappers' threshold.
  EXPECT_LT(best_object(*session, gradient(640, 480)).score, 0.35f);
}

// The next frame of a burst: a slightly smaller crop moved a little, another
// exposure, and sensor noise.
RgbImage burst_frame(const RgbImage& photo, std::mt19937& rng) {
  // Zoom keeps 90 to 97% of each side, gain scales exposure by 0.88 to 1.12, and noise adds a
  // normal value with standard deviation 4 to every channel value.
  std::uniform_real_distribution<float> zoom(0.90f, 0.97f), gain(0.88f, 1.12f);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  const float z = zoom(rng);
  // Sizes are truncated: a 512-pixel side at zoom 0.93 becomes 476.
  const auto w = static_cast<std::uint32_t>(photo.width * z), h = static_cast<std::uint32_t>(photo.height * z);
  // Offsets are drawn from [0, width - w] and [0, height - h], keeping the window inside the photo
  // as crop requires.
  const auto left = std::uniform_int_distribution<std::uint32_t>(0, photo.width - w)(rng);
  const auto top = std::uniform_int_distribution<std::uint32_t>(0, photo.height - h)(rng);
  RgbImage frame = crop(photo, left, top, w, h);
  const float g = gain(rng);
  // Clamping before the cast stops wrap-around: 250 at gain 1.1 gives 275, stored as 255.
  for (auto& v : frame.pixels) v = static_cast<std::uint8_t>(std::clamp(v * g + noise(rng), 0.0f, 255.0f));
  return frame;
}

// Cosines lie in [-1, 1], so 2 and -2 are replaced by the first pair of each kind; gap is positive
// only when every same-burst pair is closer than every cross-scene pair.
struct Separation {
  float within_min = 2;   // lowest cosine between frames of one burst
  float between_max = -2;  // highest cosine between frames of different scenes
  float gap() const { return within_min - between_max; }
};

// Embeds every frame at 224 with the given model and compares each unordered pair once, sorting
// pairs by whether scene_of gives them the same scene; scene_of must be as long as frames.
Separation burst_separation(SharedSession& session, const std::vector<RgbImage>& frames,
                            const std::vector<int>& scene_of) {
  std::vector<std::vector<float>> embeddings;
  for (const auto& frame : frames) {
    auto input = resize_for_model(frame, 224);
    if (!input) {
      ADD_FAILURE() << "preprocess failed";
      // The test is already marked failed here; the default Separation returned has a gap of 4.
      return {};
    }
    auto out = run_session(session, std::move(*input));
    if (!out) {
      ADD_FAILURE() << out.error().text();
      return {};
    }
    embeddings.push_back(std::move(*out));
  }
  Separation s;
  // With 32 frames this is 496 pairs: 48 inside the eight bursts and 448 between scenes.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (std::size_t j = i + 1; j < frames.size(); ++j) {
      const float cos = min_chunk_cosine(embeddings[i], embeddings[j], 1);
      if (scene_of[i] == scene_of[j])
        s.within_min = std::min(s.within_min, cos);
      else
        s.between_max = std::max(s.between_max, cos);
    }
  }
  return s;
}

TEST_F(StarterModels, SceneEmbeddingSeparatesBurstsFromOtherScenesAtLeastAsWellAsTheDescriptor) {
  const char* photos[] = {"astronaut.png", "chelsea.png",  "coffee.png",           "motorcycle_left.png",
                          "rocket.jpg",    "retina.jpg",   "hubble_deep_field.jpg", "ihc.png"};
  // A fixed seed, so repeated runs on one build draw the same burst frames.
  std::mt19937 rng(7);
  std::vector<RgbImage> frames;
  std::vector<int> scene_of;
  // Each scene adds its photo and three burst frames made from it, 32 frames in all, with scene_of
  // holding the photo's index.
  for (int scene = 0; scene < 8; ++scene) {
    const RgbImage photo = sample_photo(photos[scene]);
    // A photo that failed to decode stops the test before burst_frame gets an empty image.
    ASSERT_GT(photo.width, 0u);
    frames.push_back(photo);
    scene_of.push_back(scene);
    for (int k = 0; k < 3; ++k) {
      frames.push_back(burst_frame(photo, rng));
      scene_of.push_back(scene);
    }
  }
  auto embedding = load_cpu(starter_model("starter-scene.onnx"));
  auto descriptor = load_cpu(starter_model("descriptor-scene.onnx"));
  ASSERT_TRUE(embedding && descriptor);
  const Separation e = burst_separation(*embedding, frames, scene_of);
  const Separation d = burst_separation(*descriptor, frames, scene_of);
  // Both models' extremes are printed, so the margins can be read even when the test passes.
  std::cout << "scene embedding: burst min " << e.within_min << ", other scenes max " << e.between_max
            << "; descriptor: burst min " << d.within_min << ", other scenes max " << d.between_max << "\n";
  EXPECT_GT(e.gap(), 0.0f) << "a burst frame is closer to another scene than to its own burst";
  // The scene embedding must separate bursts by at least the descriptor's margin on the same
  // frames.
  EXPECT_GE(e.gap(), d.gap());
}

}  // namespace
}  // namespace lumvane::models

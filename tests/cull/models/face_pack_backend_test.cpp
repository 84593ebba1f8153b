// The face pack backend's analysis: geometry and sharpness of each face, the
// shared pixel copy, the log lines, and real runs of a generated detector
// twin (a magenta block lights one stride-32 cell) and of the starter
// detector on a sample photo.
#include "cull/models/face_pack_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cull/models/face_geometry.h"
#include "cull/models/face_sharpness.h"
#include "cull/models/models_fixture.h"
#include "support/image_fixtures.h"
#include "thumbnails/image_file_decode.h"
#include "thumbnails/laplacian_variance.h"

namespace lumvane::models {
namespace {

using testing_fixture::log_lines_starting;
using testing_fixture::test_model;
using thumbnails::RgbImage;

// Only the box is set. Every derived field stays empty until set_face_geometry or the backend
// fills it.
FaceRecord face_at(std::array<float, 4> box) {
  FaceRecord f;
  f.bbox = box;
  return f;
}

TEST(FaceGeometry, AreaCentreAndProminenceFollowTheBoxes) {
  std::vector<FaceRecord> one = {face_at({100, 50, 200, 180})};
  // The box is 100 x 130 in a 640 x 480 image. Area 13000 / 307200 ≈ 0.0423, centre x 150 / 640 ≈
  // 0.2344, centre y 115 / 480 ≈ 0.2396.
  set_face_geometry(one, 640, 480);
  EXPECT_NEAR(*one[0].area_ratio, 0.0423f, 0.00005f);
  EXPECT_NEAR(*one[0].center_x, 0.2344f, 0.00005f);
  EXPECT_NEAR(*one[0].center_y, 0.2396f, 0.00005f);
  // A lone face is its own largest, so its prominence is 1.
  EXPECT_FLOAT_EQ(*one[0].relative_prominence, 1.0f);

  std::vector<FaceRecord> two = {face_at({0, 0, 100, 100}), face_at({300, 300, 350, 350}),
                                 face_at({0, 0, NAN, 10})};
  set_face_geometry(two, 1000, 1000);
  EXPECT_FLOAT_EQ(*two[0].relative_prominence, 1.0f);
  // Prominence is area relative to the largest face: 2500 / 10000 = 0.25. The NaN box sits in the
  // list without disturbing these two values.
  EXPECT_FLOAT_EQ(*two[1].relative_prominence, 0.25f);

  std::vector<FaceRecord> flat = {face_at({10, 10, 10, 50}), face_at({5, 5, 40, 5})};
  // Zero-area boxes in a zero-sized image each get prominence 0.
  set_face_geometry(flat, 0, 0);
  for (const auto& f : flat) EXPECT_EQ(*f.relative_prominence, 0.0f);
  // The first box's x centre is (10 + 10) / 2 = 10, divided by a width taken as 1.
  EXPECT_FLOAT_EQ(*flat[0].center_x, 10.0f);  // a side of 0 counts as 1
}

// Noise, so that any other crop gives another variance.
RgbImage noise(std::uint32_t width, std::uint32_t height) {
  RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  std::uint32_t seed = 99;
  for (auto& v : image.pixels) {
    // A fixed seed gives the same noise on every run. Only the top byte of each step is kept.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  return image;
}

// The grey crop of columns [x0, x1) and rows [y0, y1), as the measure makes it.
double variance_of(const RgbImage& image, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
  thumbnails::GrayImage grey{x1 - x0, y1 - y0, {}};
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 3];
      // Rebuilds the grey crop with the same luma weights and truncation, so the exact double
      // equality below holds only if face_sharpness converts the same way.
      grey.pixels.push_back(static_cast<std::uint8_t>(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]));
    }
  return thumbnails::laplacian_variance(grey).variance;
}

TEST(FaceSharpness, MeasuresTheBoxWithItsMarginsInsideTheImage) {
  const RgbImage image = noise(400, 300);
  // Columns 85 to 214, rows 58 to 237: the far ends truncated.
  EXPECT_DOUBLE_EQ(face_sharpness(image.pixels, 400, 300, {100.5f, 100.5f, 200.5f, 220.5f}),
                   variance_of(image, 85, 215, 58, 238));
  // The crop's variance is positive, so the equality above cannot pass as 0 == 0. The expected
  // crop reaches past the box on every side, further above (58 vs 100.5) than below (238 vs
  // 220.5).
  EXPECT_GT(variance_of(image, 85, 215, 58, 238), 0.0);
  // Clamped at the image's edges.
  EXPECT_DOUBLE_EQ(face_sharpness(image.pixels, 400, 300, {350, 250, 420, 320}), variance_of(image, 339, 400, 225, 300));
  struct Case {
    const char* name;
    std::array<float, 4> box;
  };
  const Case zero[] = {
      {"a margin crop under 3 pixels wide", {10, 10, 11, 40}},
      {"past the right edge", {600, 10, 700, 50}},
      {"below the bottom", {10, 400, 50, 500}},
      {"NaN", {NAN, NAN, NAN, NAN}},
  };
  for (const Case& c : zero) {
    SCOPED_TRACE(c.name);
    // Each degenerate box gives exactly 0.0 rather than an error.
    EXPECT_EQ(face_sharpness(image.pixels, 400, 300, c.box), 0.0);
  }
  // A buffer shorter than its size says is never read past.
  std::vector<std::uint8_t> half(image.pixels.begin(), image.pixels.begin() + image.pixels.size() / 2);
  EXPECT_GE(face_sharpness(half, 400, 300, {0, 0, 400, 300}), 0.0);
}

// An approved request returns the fixture's pack as is. Any other license rebuilds a separate
// backend from a copy of its parts, leaving the shared pack unchanged.
std::shared_ptr<FacePackBackend> backend(const std::filesystem::path& detector_file,
                                         LicenseStatus license = LicenseStatus::Approved) {
  auto pack = testing_fixture::load_face_pack(detector_file);
  if (license == LicenseStatus::Approved) return pack;
  FacePackBackend::Parts parts = pack->parts();
  parts.license = license;
  return std::make_shared<FacePackBackend>(std::move(parts));
}

// A textured 640 x 480 picture with a magenta block on the 32-pixel cell at
// column 5, row 4 (x 160..191, y 128..159).
RgbImage picture_with_face(bool face = true) {
  RgbImage image = lumvane::testing::textured_image(640, 480);
  if (!face) return image;
  for (std::uint32_t y = 128; y < 160; ++y)
    for (std::uint32_t x = 160; x < 192; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * 640 + x) * 3];
      p[0] = 255;
      p[1] = 0;
      p[2] = 255;
    }
  return image;
}

TEST(FacePackBackend, FindsTheTwinsFaceWithItsKeyPointsGeometryAndSharpness) {
  auto pack = backend(test_model("face_twin.onnx"));
  const RgbImage picture = picture_with_face();
  // Clearing the log first means the line searches below see only this run.
  base::clear_debug_logs();
  auto faces = pack->analyze_faces(picture, nullptr, {}, nullptr);
  ASSERT_TRUE(faces) << faces.error().text();
  ASSERT_EQ(faces->size(), 1u);
  const FaceRecord& f = faces->front();
  // The anchor sits on the cell's corner (160, 128); one stride each way.
  EXPECT_EQ(f.bbox, (std::array<float, 4>{128, 96, 192, 160}));
  EXPECT_GE(f.det_score, 0.65f);
  ASSERT_TRUE(f.landmarks);
  // Key point 0 lies at x 160 - 0.3 * 32 = 150.4, and key point 4 at y 128 + 0.35 * 32 = 139.2.
  EXPECT_NEAR((*f.landmarks)[0][0], 160 - 0.3f * 32, 0.001f);
  EXPECT_NEAR((*f.landmarks)[4][1], 128 + 0.35f * 32, 0.001f);
  // 64 * 64 / (640 * 480) = 4096 / 307200 ≈ 0.0133, which the log prints as area=0.013.
  EXPECT_FLOAT_EQ(*f.area_ratio, 64.0f * 64.0f / (640.0f * 480.0f));
  EXPECT_FLOAT_EQ(*f.relative_prominence, 1.0f);
  ASSERT_TRUE(f.sharpness_score);
  EXPECT_DOUBLE_EQ(*f.sharpness_score, face_sharpness(picture.pixels, 640, 480, f.bbox));
  // No eye, embedding, pose or gaze model runs in this call, so those fields stay empty. The log
  // shows this as closed=0 and the dashes.
  EXPECT_FALSE(f.eyes_closed || f.embedding || f.head_pose || f.gaze);
  // When faces are found, the backend keeps a copy of the analysed pixels.
  EXPECT_EQ(pack->last_image()->pixels, picture.pixels);

  const auto lines = log_lines_starting("[face] i=0 ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[face] i=0 score=")) << lines[0];
  // pos is the box centre over the image size: 160 / 640 = 0.25 and 128 / 480 ≈ 0.27.
  EXPECT_NE(lines[0].find(" area=0.013 prom=1.000 pos=0.25,0.27 box=64x64 closed=0 pose=- gaze=- expr=- sharp="),
            std::string::npos)
      << lines[0];
  const auto summary = log_lines_starting("[face] pack=buffalo_m n=1 want_eyes=0 want_emb=0 has_lmk=0 has_rec=0 img=640x480 ");
  ASSERT_EQ(summary.size(), 1u);
  // The eye and embedding stages did not run, so every timing in the summary is zero.
  EXPECT_NE(summary[0].find(" eyes=0ms (avg=0.0 crop=0 resize=0 pack=0 onnx=0) emb=0ms (avg=0.0 crop=0 resize=0 "
                            "pack=0 onnx=0) total="),
            std::string::npos)
      << summary[0];
}

TEST(FacePackBackend, NoFacesKeepsNoCopyAndAnUnexpectedBufferKeepsOnlyTheGeometry) {
  auto pack = backend(test_model("face_twin.onnx"));
  base::clear_debug_logs();
  auto none = pack->analyze_faces(picture_with_face(false), nullptr, {}, nullptr);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());
  // With no faces found, no pixel copy is kept.
  EXPECT_EQ(pack->last_image(), nullptr);
  EXPECT_EQ(log_lines_starting("[face] pack=buffalo_m n=0 ").size(), 1u);

  RgbImage longer = picture_with_face();
  // The 7 extra bytes make 921607 against the expected 640 * 480 * 3 = 921600. The shared copy is
  // skipped, geometry is still set, and sharpness stays empty.
  longer.pixels.resize(longer.pixels.size() + 7, 0);
  auto faces = pack->analyze_faces(longer, nullptr, {}, nullptr);
  ASSERT_TRUE(faces) << faces.error().text();
  ASSERT_EQ(faces->size(), 1u);
  EXPECT_TRUE((*faces)[0].area_ratio);
  EXPECT_FALSE((*faces)[0].sharpness_score);
  EXPECT_EQ(log_lines_starting("[face] shared_rgb"),
            (std::vector<std::string>{"[face] shared_rgb skip: pixels=921607 expected=921600 (640x480)",
                                      "[face] shared_rgb unavailable — sharpness/embed via analyze path skipped"}));
  EXPECT_EQ(pack->last_image(), nullptr);
}

TEST(FacePackBackend, RefusalsAndFailuresAreErrorsWithTheirTexts) {
  const RgbImage picture = picture_with_face();
  auto blocked = backend(test_model("face_twin.onnx"), LicenseStatus::Blocked);
  auto refused = blocked->analyze_faces(picture, nullptr, {}, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "model not licensed for production: buffalo_m license_status=blocked");
  // warm_up is refused for the blocked license too.
  EXPECT_FALSE(blocked->warm_up());

  auto pack = backend(test_model("face_twin.onnx"));
  RgbImage short_buffer = picture;
  // A 100-byte buffer is rejected while preparing the input, before any inference runs.
  short_buffer.pixels.resize(100);
  auto unprepared = pack->analyze_faces(short_buffer, nullptr, {}, nullptr);
  ASSERT_FALSE(unprepared);
  EXPECT_EQ(unprepared.error().text(), "face preprocess failed");

  RgbImage green = picture_with_face(false);
  // Paints the top-left 32-pixel cell green on a picture without the magenta face.
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      std::uint8_t* p = &green.pixels[(std::size_t{y} * 640 + x) * 3];
      p[0] = 0, p[1] = 255, p[2] = 0;
    }
  auto marked = backend(test_model("face_twin_marked.onnx"));
  auto failed = marked->analyze_faces(green, nullptr, {}, nullptr);
  ASSERT_FALSE(failed);
  // The marked twin fails on the green picture. The error carries the runtime's text, which names
  // the Reshape step.
  EXPECT_NE(failed.error().text().find("Reshape"), std::string::npos) << failed.error().text();
  // After that failure, the same backend still analyses the magenta picture successfully.
  EXPECT_TRUE(marked->analyze_faces(picture, nullptr, {}, nullptr));

  EXPECT_TRUE(pack->warm_up());
  const RgbImage* refs[] = {&picture, &green, &picture};
  // Results come back per image and in order. The green picture has no face for the plain twin, so
  // its slot is an empty list.
  auto batch = pack->analyze_batch(refs);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->size(), 3u);
  EXPECT_EQ((*batch)[1].size(), 0u);
  // An empty tensor paired with three images is an error.
  EXPECT_FALSE(marked->analyze_batch_with_tensor(Tensor4{}, refs));
}

TEST(FacePackBackend, TheStarterDetectorFindsTheAstronautsFaceWithKeyPointsOnTheEyes) {
  // Runs only when the build uses the starter manifest.
  if (!LUMVANE_MODEL_MANIFEST_IS_STARTER) GTEST_SKIP() << "built with a release manifest";
  auto pack = backend(std::filesystem::path(LUMVANE_STARTER_MODELS) / "pack-members/detector.onnx");
  auto photo = thumbnails::decode_image_file(std::filesystem::path(LUMVANE_SAMPLE_PHOTOS) / "astronaut.png");
  ASSERT_TRUE(photo);
  auto faces = pack->analyze_faces(*photo, nullptr, {}, nullptr);
  ASSERT_TRUE(faces) << faces.error().text();
  ASSERT_EQ(faces->size(), 1u);
  const FaceRecord& f = faces->front();
  // Brows to chin, and the eye centres, of the astronaut (512 x 512).
  const float box[4] = {172, 74, 277, 179};
  const float eyes[4] = {203, 102, 248, 103};
  // The box may be off by 14 pixels per side, and each eye key point by 8.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(f.bbox[k], box[k], 14.0f) << "box " << k;
  ASSERT_TRUE(f.landmarks);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR((*f.landmarks)[k][0], eyes[2 * k], 8.0f) << "eye " << k;
    EXPECT_NEAR((*f.landmarks)[k][1], eyes[2 * k + 1], 8.0f) << "eye " << k;
  }
  EXPECT_GT(*f.sharpness_score, 0.0);
}

}  // namespace
}  // namespace lumvane::models

// The enrichment stage of the features phase on a real catalogue: faces and
// objects found by generated detector twins (a magenta cell lights a face, a
// red block "person", a blue one "cat"; a green mark fails either run)
// stored with their feature states.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "cull/features/feature_pipeline_fixture.h"

namespace lumvane::cull {
namespace {

using models::testing_fixture::log_lines_starting;
using testing_fixture::FeaturePipelineTest;

// A textured 300 x 200 JPEG with a 100 x 100 block of one colour.
std::string block_jpeg(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The texture keeps the rest of the picture from being flat. The block covers x 150 to 249 and y
  // 50 to 149.
  thumbnails::RgbImage image = lumvane::testing::textured_image(300, 200);
  for (std::uint32_t y = 50; y < 150; ++y)
    for (std::uint32_t x = 150; x < 250; ++x) {
      // RGB rows are 300 pixels wide, so pixel (150, 50) starts at byte (50 × 300 + 150) × 3 =
      // 45450.
      std::uint8_t* p = &image.pixels[(std::size_t{y} * 300 + x) * 3];
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  return lumvane::testing::make_jpeg(image);
}

class PhotoEnrichmentTest : public FeaturePipelineTest {
 protected:
  // Objects are added to the fixture's plan for every test in this class.
  PhotoEnrichmentTest() { plan_.objects = true; }

  // The photo's distinct object class names, in name order.
  std::vector<std::string> object_classes(std::int64_t photo_id) {
    auto rows = cat_.rows("SELECT DISTINCT class_name FROM photo_objects WHERE photo_id = " +
                          std::to_string(photo_id) + " ORDER BY class_name");
    // rows joins columns with '|' and a trailing '|'. Cutting at the first '|' keeps only the
    // class name.
    for (auto& r : rows) r = r.substr(0, r.find('|'));
    return rows;
  }
  // One timing row is added per photo analysed in these runs, so a change in this count shows
  // which photos a later run analysed again.
  std::string stage_timings() { return cat_.value("SELECT COUNT(*) FROM job_stage_timings"); }
};

TEST_F(PhotoEnrichmentTest, EachPhotosObjectsAreStoredReadyAndASecondRunAnalysesNothing) {
  const std::int64_t red = photo("red.jpg", block_jpeg(255, 0, 0));
  const std::int64_t blue = photo("blue.jpg", block_jpeg(0, 0, 255));
  const std::int64_t plain = jpeg_photo("plain.jpg");
  const CullModels m = load_models_with_objects("conv224.onnx", "yolo_twin.onnx");
  base::clear_debug_logs();

  auto outcome = run(m);
  ASSERT_TRUE(outcome) << outcome.message();
  // processed counts every photo, including photos with no objects.
  EXPECT_EQ(outcome->processed, 3);
  EXPECT_EQ(object_classes(red), std::vector<std::string>{"person"});
  EXPECT_EQ(object_classes(blue), std::vector<std::string>{"cat"});
  EXPECT_TRUE(object_classes(plain).empty());
  for (std::int64_t id : {red, blue, plain}) {
    EXPECT_EQ(feature_state(id, "object_detection"), "ready:") << id;
    EXPECT_EQ(feature_state(id, "scene_embedding"), "ready:") << id;
    // Faces are not in this class's plan, and no face_detection state is expected.
    EXPECT_EQ(feature_state(id, "face_detection"), "") << id;
  }
  // At least one of red's rows has class id 0 and passes the confidence and box-format checks.
  EXPECT_NE(cat_.value("SELECT COUNT(*) FROM photo_objects WHERE class_id = 0 AND confidence >= 0.35 AND "
                       "bbox_json LIKE '[%]' AND photo_id = " + std::to_string(red)),
            "0");
  // One timing log line per photo, each showing batched scene inference and serial eyes/objects
  // work.
  const auto lines = log_lines_starting("[cull] photo_id=");
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" scene=batched face=0ms obj="), std::string::npos) << line;
    EXPECT_NE(line.find("ms eyes_obj=serial total="), std::string::npos) << line;
  }
  EXPECT_EQ(stage_timings(), "3");

  // Everything planned is stored: the next run counts the photos at once.
  auto again = run(m);
  ASSERT_TRUE(again) << again.message();
  // The second run still counts all 3 photos, but the unchanged timing count shows that none of
  // them was analysed again.
  EXPECT_EQ(again->processed, 3);
  EXPECT_EQ(stage_timings(), "3");
}

TEST_F(PhotoEnrichmentTest, ADetectorErrorFailsOnlyThatPhotosObjectsWithTheModelsText) {
  const std::int64_t red = photo("red.jpg", block_jpeg(255, 0, 0));
  const std::int64_t marked = photo("marked.jpg", block_jpeg(0, 255, 0));
  const std::int64_t plain = jpeg_photo("plain.jpg");
  auto outcome = run(load_models_with_objects("conv224.onnx", "yolo_twin_marked.onnx"));
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_EQ(outcome->processed, 3);
  // The stored error code carries the model's own error text, which contains "Reshape".
  const std::string failed = feature_state(marked, "object_detection");
  EXPECT_TRUE(failed.starts_with("failed:")) << failed;
  EXPECT_NE(failed.find("Reshape"), std::string::npos) << failed;
  EXPECT_TRUE(object_classes(marked).empty());
  // The failure touches only the object state. The same photo's scene embedding is still ready.
  EXPECT_EQ(feature_state(marked, "scene_embedding"), "ready:");
  EXPECT_EQ(feature_state(red, "object_detection"), "ready:");
  EXPECT_EQ(object_classes(red), std::vector<std::string>{"person"});
  EXPECT_EQ(feature_state(plain, "object_detection"), "ready:");

  // The failed photo alone is analysed again by the next run.
  const std::string timings = stage_timings();
  auto again = run(load_models_with_objects("conv224.onnx", "yolo_twin_marked.onnx"));
  ASSERT_TRUE(again) << again.message();
  // Exactly one new timing row: only the photo whose objects failed is analysed again.
  EXPECT_EQ(std::stoll(stage_timings()), std::stoll(timings) + 1);
}

// A textured 640 x 480 JPEG with a magenta 32-pixel cell at (160, 128) and,
// when asked, a green mark in the top-left cell.
std::string face_jpeg(bool face, bool mark = false) {
  thumbnails::RgbImage image = lumvane::testing::textured_image(640, 480);
  // Copies the colour into every pixel of a 32 × 32 cell whose top-left corner is (x0, y0).
  const auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::array<std::uint8_t, 3> rgb) {
    for (std::uint32_t y = y0; y < y0 + 32; ++y)
      for (std::uint32_t x = x0; x < x0 + 32; ++x)
        std::copy(rgb.begin(), rgb.end(), &image.pixels[(std::size_t{y} * 640 + x) * 3]);
  };
  // The face cell covers x 160 to 191 and y 128 to 159 of the 640 × 480 photo.
  if (face) fill(160, 128, {255, 0, 255});
  if (mark) fill(0, 0, {0, 255, 0});
  return lumvane::testing::make_jpeg(image);
}

class FacePassTest : public PhotoEnrichmentTest {
 protected:
  // Adds face detection on top of the object plan.
  FacePassTest() { plan_.face_det = true; }

  std::vector<std::string> faces(std::int64_t photo_id) {
    // The comparisons return 1 or 0, so rows can be matched exactly without fixing score values.
    return cat_.rows("SELECT face_idx, bbox_json, bbox_src_w, bbox_src_h, det_score >= 0.65, "
                     "relative_prominence, sharpness_score > 0, embedding IS NULL, eyes_closed FROM photo_faces "
                     "WHERE photo_id = " + std::to_string(photo_id));
  }
  std::string composition(std::int64_t photo_id) {
    return cat_.value("SELECT COALESCE(composition, 'NULL') FROM photos WHERE id = " + std::to_string(photo_id));
  }
};

// One face is stored in preview pixels, with its landmarks, composition and ready states. A second
// run adds no timing rows.
TEST_F(FacePassTest, EachPhotosFacesAreStoredWithTheirPicturesSizeAndASecondRunAnalysesNothing) {
  const std::int64_t face = photo("face.jpg", face_jpeg(true));
  const std::int64_t empty = photo("empty.jpg", face_jpeg(false));
  const CullModels m = load_models_with_faces("face_twin.onnx", "yolo_twin.onnx");
  base::clear_debug_logs();
  auto outcome = run(m);
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_EQ(outcome->processed, 2);
  // The picture analysed is the photo's 480 x 360 preview: the cell's box
  // (128, 96, 192, 160) of the 640-pixel photo, in its pixels.
  EXPECT_EQ(faces(face), std::vector<std::string>{"0|[96.0,72.0,144.0,120.0]|480.0|360.0|1|1.0|1|1|0|"});
  const auto kps = nlohmann::json::parse(
      cat_.value("SELECT landmarks_json FROM photo_faces WHERE photo_id = " + std::to_string(face)));
  ASSERT_EQ(kps["kps5"].size(), 5u);
  // Points in the 640-pixel photo's coordinates. The 0.75 factor (480 ÷ 640) maps them into the
  // preview, for example (160, 128) becomes (120, 96).
  const float want[5][2] = {{150.4f, 118.4f}, {169.6f, 118.4f}, {160, 128}, {152, 139.2f}, {168, 139.2f}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(kps["kps5"][k][0].get<double>(), want[k][0] * 0.75, 0.001) << k;
    EXPECT_NEAR(kps["kps5"][k][1].get<double>(), want[k][1] * 0.75, 0.001) << k;
  }
  EXPECT_EQ(composition(face), "single");
  EXPECT_TRUE(faces(empty).empty());
  // A photo with no faces leaves composition NULL.
  EXPECT_EQ(composition(empty), "NULL");
  for (std::int64_t id : {face, empty}) {
    EXPECT_EQ(feature_state(id, "face_detection"), "ready:") << id;
    EXPECT_EQ(feature_state(id, "object_detection"), "ready:") << id;
  }
  // One detail line per photo, with n=1 or n=0. The hires fields show that no high-resolution
  // picture was loaded.
  const auto details = log_lines_starting("[cull] face_detail photo=");
  ASSERT_EQ(details.size(), 2u);
  for (const std::string& line : details) {
    EXPECT_TRUE(line.find(" n=1 hires_ms=0 hires_source=- hires=0x0 hires_load=[-] analyze_ms=") != std::string::npos ||
                line.find(" n=0 hires_ms=0 hires_source=- hires=0x0 hires_load=[-] analyze_ms=") != std::string::npos)
        << line;
    EXPECT_TRUE(line.ends_with(" eyes_obj=serial")) << line;
  }

  const std::string timings = stage_timings();
  auto again = run(m);
  ASSERT_TRUE(again) << again.message();
  // An unchanged timing count means neither photo was analysed again.
  EXPECT_EQ(stage_timings(), timings);
}

// A face model error fails only the marked photo's face_detection state. Its objects and the other
// photo's face are stored as usual.
TEST_F(FacePassTest, AFaceModelErrorFailsOnlyThatPhotosFacesAndItsObjectsAreStillStored) {
  const std::int64_t marked = photo("marked.jpg", face_jpeg(true, true));
  const std::int64_t face = photo("face.jpg", face_jpeg(true));
  base::clear_debug_logs();
  auto outcome = run(load_models_with_faces("face_twin_marked.onnx", "yolo_twin.onnx"));
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_EQ(outcome->processed, 2);
  const std::string failed = feature_state(marked, "face_detection");
  EXPECT_TRUE(failed.starts_with("failed:")) << failed;
  // The error code carries the face model's error text.
  EXPECT_NE(failed.find("Reshape"), std::string::npos) << failed;
  EXPECT_TRUE(faces(marked).empty());
  EXPECT_EQ(feature_state(marked, "object_detection"), "ready:");
  EXPECT_EQ(feature_state(face, "face_detection"), "ready:");
  EXPECT_EQ(faces(face).size(), 1u);
  // The failed photo's detail line has n=0, with its error at the end after zero eyes and store
  // times.
  const auto err = log_lines_starting("[cull] face_detail photo=marked.jpg n=0 hires_ms=0 hires_source=- hires=0x0 "
                                      "analyze_ms=");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_NE(err[0].find(" eyes_enrich_ms=0 store_ms=0 err="), std::string::npos) << err[0];
}

}  // namespace
}  // namespace lumvane::cull

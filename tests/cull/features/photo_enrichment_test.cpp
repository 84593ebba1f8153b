// The enrichment stage of the features phase on a real catalogue: objects
// found by a generated detector twin (a red block lights "person", a blue
// one "cat", a green mark fails the run) stored with their feature states.
#include <gtest/gtest.h>

#include <string>

#include "cull/features/feature_pipeline_fixture.h"

namespace lumvane::cull {
namespace {

using models::testing_fixture::log_lines_starting;
using testing_fixture::FeaturePipelineTest;

// A textured 300 x 200 JPEG with a 100 x 100 block of one colour.
std::string block_jpeg(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  thumbnails::RgbImage image = lumvane::testing::textured_image(300, 200);
  for (std::uint32_t y = 50; y < 150; ++y)
    for (std::uint32_t x = 150; x < 250; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * 300 + x) * 3];
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  return lumvane::testing::make_jpeg(image);
}

class PhotoEnrichmentTest : public FeaturePipelineTest {
 protected:
  PhotoEnrichmentTest() { plan_.objects = true; }

  // The photo's distinct object class names, in name order.
  std::vector<std::string> object_classes(std::int64_t photo_id) {
    auto rows = cat_.rows("SELECT DISTINCT class_name FROM photo_objects WHERE photo_id = " +
                          std::to_string(photo_id) + " ORDER BY class_name");
    for (auto& r : rows) r = r.substr(0, r.find('|'));
    return rows;
  }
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
  EXPECT_EQ(outcome->processed, 3);
  EXPECT_EQ(object_classes(red), std::vector<std::string>{"person"});
  EXPECT_EQ(object_classes(blue), std::vector<std::string>{"cat"});
  EXPECT_TRUE(object_classes(plain).empty());
  for (std::int64_t id : {red, blue, plain}) {
    EXPECT_EQ(feature_state(id, "object_detection"), "ready:") << id;
    EXPECT_EQ(feature_state(id, "scene_embedding"), "ready:") << id;
    EXPECT_EQ(feature_state(id, "face_detection"), "") << id;
  }
  EXPECT_NE(cat_.value("SELECT COUNT(*) FROM photo_objects WHERE class_id = 0 AND confidence >= 0.35 AND "
                       "bbox_json LIKE '[%]' AND photo_id = " + std::to_string(red)),
            "0");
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
  const std::string failed = feature_state(marked, "object_detection");
  EXPECT_TRUE(failed.starts_with("failed:")) << failed;
  EXPECT_NE(failed.find("Reshape"), std::string::npos) << failed;
  EXPECT_TRUE(object_classes(marked).empty());
  EXPECT_EQ(feature_state(marked, "scene_embedding"), "ready:");
  EXPECT_EQ(feature_state(red, "object_detection"), "ready:");
  EXPECT_EQ(object_classes(red), std::vector<std::string>{"person"});
  EXPECT_EQ(feature_state(plain, "object_detection"), "ready:");

  // The failed photo alone is analysed again by the next run.
  const std::string timings = stage_timings();
  auto again = run(load_models_with_objects("conv224.onnx", "yolo_twin_marked.onnx"));
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(std::stoll(stage_timings()), std::stoll(timings) + 1);
}

}  // namespace
}  // namespace lumvane::cull

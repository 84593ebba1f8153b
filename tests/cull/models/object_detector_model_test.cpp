// The object detector wrapper: letterbox mapping, threshold and suppression
// on hand-made outputs, and real runs of generated detector twins (a red
// block lights "person", a blue one "cat") and of the starter detector.
#include "cull/models/object_detector_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cull/models/models_fixture.h"
#include "support/image_fixtures.h"
#include "thumbnails/image_file_decode.h"

namespace lumvane::models {
namespace {

using testing_fixture::test_model;
using thumbnails::RgbImage;

// An [n, 84, N] output of n images, all anchors zero.
OutputTensor zero_output(std::size_t n, std::size_t anchors) {
  // The data is laid out per image as 84 rows, each N anchors long: four box values (cx, cy, w,
  // h), then one score per class index 0 to 79. Image i starts i * 84 * N floats in.
  return {{static_cast<std::int64_t>(n), 84, static_cast<std::int64_t>(anchors)},
          std::vector<float>(n * 84 * anchors, 0.0f)};
}

// Sets anchor k of image i: box centre and size, and one class score.
void set_anchor(OutputTensor& out, std::size_t i, std::size_t k, std::array<float, 4> cxcywh, std::uint32_t cls,
                float score) {
  // The anchor count is read from the shape, so this helper fits any tensor built by zero_output.
  const std::size_t anchors = static_cast<std::size_t>(out.shape[2]);
  float* image = out.data.data() + i * 84 * anchors;
  // Box value c of anchor k sits at c * N + k within the image block.
  for (std::size_t c = 0; c < 4; ++c) image[c * anchors + k] = cxcywh[c];
  // The score goes in row 4 + cls. For example, cls 2 of anchor 1 with N = 2 lands at (4 + 2) * 2
  // + 1 = 13. Other class rows are left alone, so two calls on one anchor set two scores.
  image[(4 + cls) * anchors + k] = score;
}

// Renders each detection as name(id) and its four box values rounded to whole pixels, ending with
// a semicolon. Whole lists then compare as one string, and sub-pixel float noise cannot fail a
// test. An empty list gives an empty string.
std::string describe(const std::vector<ObjectDetection>& list) {
  std::string out;
  for (const auto& d : list) {
    out += d.class_name + "(" + std::to_string(d.class_id) + ")";
    for (float v : d.bbox) out += " " + std::to_string(static_cast<int>(std::lround(v)));
    out += ";";
  }
  return out;
}

TEST(ObjectDecode, ALetterboxedBoxMapsBackToThePhotoAndIsClampedToIt) {
  const RgbImage photo = lumvane::testing::solid_image(1280, 720, 10, 20, 30);
  auto letterboxed = letterbox_to_tensor(photo, 640);
  ASSERT_TRUE(letterboxed);
  const LetterboxParams lb = letterboxed->second;
  EXPECT_FLOAT_EQ(lb.scale, 0.5f);
  EXPECT_EQ(lb.pad_x, 0u);
  EXPECT_EQ(lb.pad_y, 140u);

  OutputTensor out = zero_output(1, 2);
  set_anchor(out, 0, 0, {200, 300, 200, 200}, 0, 0.9f);    // (100, 200, 300, 400) in input pixels
  set_anchor(out, 0, 1, {600, 450, 200, 100}, 2, 0.8f);    // reaches past the right and bottom edges
  const RgbImage* refs[] = {&photo};
  auto lists = decode_yolo_output(out, 1, std::span(&lb, 1), refs);
  ASSERT_TRUE(lists) << lists.message();
  ASSERT_EQ(lists->size(), 1u);
  // Worked through: 1280 x 720 at 640 gives scale 0.5 and a 140-row top pad. Anchor 0 spans (100,
  // 200, 300, 400) in input pixels, becomes (100, 60, 300, 260) less the pad, and (200, 120, 600,
  // 520) over 0.5. Anchor 1 spans (500, 400, 700, 500), maps to (1000, 520, 1400, 720), and its
  // right edge is clamped to the photo's 1280.
  EXPECT_EQ(describe(lists->front()), "person(0) 200 120 600 520;car(2) 1000 520 1280 720;");
}

// The cases place the confidence floor between 0.3499 and 0.35, and the same-class overlap cut
// between an IoU just under 0.45 (offset 37.94) and 0.46. They also show that different classes
// never suppress each other and that equal scores keep their anchor order.
TEST(ObjectDecode, ThresholdSuppressionAndClassTiesFollowTheirRules) {
  // Scale 1 and no padding leave boxes in input pixels, so each expected box is cx - w/2, cy -
  // h/2, cx + w/2, cy + h/2.
  const LetterboxParams identity{1.0f, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::tuple<std::array<float, 4>, std::uint32_t, float>> anchors;  // cx cy w h, class, score
    std::string want;
  };
  // Two 100-wide boxes offset horizontally by d overlap with IoU (100-d)/(100+d):
  // d = 37.931 gives 0.45, d = 36.986 gives 0.46.
  const Case cases[] = {
      {"0.35 is kept", {{{50, 50, 100, 100}, 0, 0.35f}}, "person(0) 0 0 100 100;"},
      {"0.3499 is dropped", {{{50, 50, 100, 100}, 0, 0.3499f}}, ""},
      {"same class at IoU 0.45 both stay",
       {{{50, 50, 100, 100}, 0, 0.9f}, {{87.94f, 50, 100, 100}, 0, 0.8f}},
       "person(0) 0 0 100 100;person(0) 38 0 138 100;"},
      {"same class at IoU 0.46 the lower goes",
       {{{50, 50, 100, 100}, 0, 0.8f}, {{86.986f, 50, 100, 100}, 0, 0.9f}},
       "person(0) 37 0 137 100;"},
      {"different classes never suppress",
       {{{50, 50, 100, 100}, 0, 0.9f}, {{50, 50, 100, 100}, 16, 0.8f}},
       "person(0) 0 0 100 100;dog(16) 0 0 100 100;"},
      {"equal confidences keep anchor order",
       {{{300, 300, 20, 20}, 79, 0.5f}, {{50, 50, 20, 20}, 62, 0.5f}},
       "toothbrush(79) 290 290 310 310;tv(62) 40 40 60 60;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tensor holds exactly the anchors the case lists, so no other anchor takes part.
    OutputTensor out = zero_output(1, c.anchors.size());
    for (std::size_t k = 0; k < c.anchors.size(); ++k) {
      const auto& [box, cls, score] = c.anchors[k];
      set_anchor(out, 0, k, box, cls, score);
    }
    EXPECT_EQ(describe(decode_yolo_image(out.data, identity, 640, 640)), c.want);
  }
  // Equal scores on two classes of one anchor: the lower class id wins.
  OutputTensor tie = zero_output(1, 1);
  set_anchor(tie, 0, 0, {50, 50, 10, 10}, 58, 0.7f);
  // Both calls write the same box, so the second only adds a class 7 score beside the class 58
  // one.
  set_anchor(tie, 0, 0, {50, 50, 10, 10}, 7, 0.7f);
  EXPECT_EQ(describe(decode_yolo_image(tie.data, identity, 640, 640)), "truck(7) 45 45 55 55;");
  // Ids past the 80 named classes fall back to the generic name; this is checked at the first such
  // id and at a later one.
  EXPECT_EQ(coco_class_name(80), "object");
  EXPECT_EQ(coco_class_name(89), "object");
}

// Two 64 x 64 photos are decoded in each case. A wrong total length or the [n, N, 84] layout is an
// error. A slice that is not whole 84-channel blocks yields empty lists, even with every value at
// 0.9.
TEST(ObjectDecode, OutputsOfTheWrongLengthOrShapeAreInvalidAndShortSlicesEmpty) {
  const RgbImage photo = lumvane::testing::solid_image(64, 64, 0, 0, 0);
  const RgbImage* refs[] = {&photo, &photo};
  const LetterboxParams lb[] = {{10.0f, 0, 0}, {10.0f, 0, 0}};
  OutputTensor transposed = zero_output(2, 5);
  transposed.shape = {2, 5, 84};
  struct Case {
    const char* name;
    OutputTensor out;
    std::string want;  // an error text, or the list count
  };
  const Case cases[] = {
      {"empty", {{2, 84, 0}, {}}, "yolo batch output invalid"},
      {"length not a multiple of n", {{1, 169}, std::vector<float>(169, 0.0f)}, "yolo batch output invalid"},
      {"transposed [n, N, 84]", transposed, "yolo batch output invalid"},
      {"not whole 84-channel blocks: no detections", {{2, 85}, std::vector<float>(170, 0.9f)}, "2 lists"},
      {"[n, 84, N]", zero_output(2, 5), "2 lists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lists = decode_yolo_output(c.out, 2, lb, refs);
    // One column holds either the list count or the error text, so failing and succeeding cases
    // share the table.
    EXPECT_EQ(lists ? std::to_string(lists->size()) + " lists" : lists.message(), c.want);
    if (lists) {
      // Every list must be empty, since the valid cases carry only zero scores or no whole channel
      // block.
      for (const auto& l : *lists) EXPECT_TRUE(l.empty());
    }
  }
  // Never past the images given, nor the placements.
  auto fewer = decode_yolo_output(zero_output(2, 5), 2, std::span(lb, 1), refs);
  ASSERT_TRUE(fewer);
  // Two images with only one placement give one list.
  EXPECT_EQ(fewer->size(), 1u);
}

// Read off the table: for a model of any batch, the chunk is the hint capped at 4 on CPU and
// CoreML, 8 on DirectML and 16 on CUDA. A fixed batch of 2 gives chunks of 2, and a fixed 32 on
// CUDA is still cut to 16. A fixed batch of 0 or a hint of 0 still gives chunks of one image.
TEST(ObjectChunks, TheChunkFollowsTheBackendTheModelsBatchAndTheBackendsLimit) {
  struct Case {
    InferBackend backend;
    std::uint32_t hint;
    BatchCapability batch;
    std::size_t want;
  };
  const Case cases[] = {
      {InferBackend::Cpu, 16, BatchCapability::any(), 4},      {InferBackend::Cpu, 8, BatchCapability::fixed(2), 2},
      {InferBackend::Cpu, 8, BatchCapability::fixed(0), 1},    {InferBackend::DirectMl, 16, BatchCapability::any(), 8},
      {InferBackend::DirectMl, 3, BatchCapability::any(), 3},  {InferBackend::Cuda, 16, BatchCapability::any(), 16},
      {InferBackend::Cuda, 40, BatchCapability::fixed(32), 16}, {InferBackend::CoreMl, 16, BatchCapability::any(), 4},
      {InferBackend::Cuda, 0, BatchCapability::any(), 1},
  };
  for (const Case& c : cases) {
    // The trace names backend, hint and batch, so a failing row is found without an index.
    SCOPED_TRACE(std::string(infer_backend_name(c.backend)) + " hint " + std::to_string(c.hint) + " " +
                 tensor_dim_text(c.batch));
    EXPECT_EQ(object_chunk_size({c.backend, c.hint}, c.batch), c.want);
  }
}

// A twin of the detector on a CPU session.
std::shared_ptr<ObjectDetectorModel> twin(const std::string& file) {
  // Each call loads a new session from the generated file, so cases share no session or lock.
  return testing_fixture::load_object_detector(test_model(file), 7);
}

// A grey 300 x 200 photo with an optional 100 x 100 block of one colour.
RgbImage photo_with_block(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool block = true) {
  RgbImage image = lumvane::testing::solid_image(300, 200, 128, 128, 128);
  // When block is false the colour arguments go unused and the photo stays plain grey.
  if (!block) return image;
  // The block covers x 150 to 249 and y 50 to 149 of the 300 x 200 frame.
  for (std::uint32_t y = 50; y < 150; ++y)
    for (std::uint32_t x = 150; x < 250; ++x) {
      // Pixels are packed RGB rows, so pixel (x, y) starts at (y * 300 + x) * 3.
      std::uint8_t* p = &image.pixels[(std::size_t{y} * 300 + x) * 3];
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  return image;
}

// Per image: the distinct class names found, or "-".
std::string classes_found(const std::vector<std::vector<ObjectDetection>>& lists) {
  std::string out;
  for (const auto& list : lists) {
    std::string names;
    for (const auto& d : list)
      if (names.find(d.class_name) == std::string::npos) names += (names.empty() ? "" : "+") + d.class_name;
    out += (out.empty() ? "" : ",") + (names.empty() ? "-" : names);
  }
  return out;
}

TEST(ObjectDetector, TenPhotosOnTheCpuComeBackInOrderAndBoxesLieOnTheBlock) {
  auto model = twin("yolo_twin.onnx");
  const RgbImage red = photo_with_block(255, 0, 0), blue = photo_with_block(0, 0, 255),
                 plain = photo_with_block(0, 0, 0, false);
  std::vector<const RgbImage*> refs = {&plain, &plain, &plain, &red, &plain, &plain, &plain, &blue, &plain, &red};
  // For a model of any batch the CPU chunk is 4 per the table above, so ten photos cross chunk
  // boundaries. The expected string then also checks that results come back in input order.
  auto lists = model->detect_objects_batch(refs, {InferBackend::Cpu, 8});
  ASSERT_TRUE(lists) << lists.message();
  EXPECT_EQ(classes_found(*lists), "-,-,-,person,-,-,-,cat,-,person");
  for (const ObjectDetection& d : (*lists)[3]) {
    // Boxes may stray up to 16 pixels past each side of the block.
    EXPECT_GE(d.bbox[0], 150 - 16.0f);
    EXPECT_LE(d.bbox[2], 250 + 16.0f);
    EXPECT_GE(d.bbox[1], 50 - 16.0f);
    EXPECT_LE(d.bbox[3], 150 + 16.0f);
    EXPECT_GE(d.confidence, kObjectConfidenceThreshold);
  }
  // Five photos on DirectML with a hint of 16 run as one chunk.
  refs.resize(5);
  auto five = model->detect_objects_batch(refs, {InferBackend::DirectMl, 16});
  ASSERT_TRUE(five) << five.message();
  EXPECT_EQ(classes_found(*five), "-,-,-,person,-");
}

TEST(ObjectDetector, ModelsOfOtherBatchesAndBadOutputsAreHandledPerImage) {
  const RgbImage red = photo_with_block(255, 0, 0), green = photo_with_block(0, 255, 0),
                 plain = photo_with_block(0, 0, 0, false);
  const InferBackendChoice cpu{InferBackend::Cpu, 8};
  {
    SCOPED_TRACE("a fixed batch of 2 gets its short last chunk padded");
    const RgbImage* refs[] = {&plain, &plain, &red};
    // Three photos at a fixed batch of 2 make one full chunk and one short chunk. Only three lists
    // come back, so the padding adds none.
    auto lists = twin("yolo_twin_fixed2.onnx")->detect_objects_batch(refs, cpu);
    ASSERT_TRUE(lists) << lists.message();
    EXPECT_EQ(classes_found(*lists), "-,-,person");
    auto one = twin("yolo_twin_fixed2.onnx")->detect_objects(red);
    ASSERT_TRUE(one) << one.message();
    EXPECT_FALSE(one->empty());
  }
  {
    SCOPED_TRACE("a chunk whose output cannot be read is retried image by image");
    const RgbImage* refs[] = {&plain, &red, &plain};
    // This twin's batch output cannot be read, so each photo is run alone, and the red one still
    // reports person in its own slot.
    auto lists = twin("yolo_twin_one_row.onnx")->detect_objects_batch(refs, cpu);
    ASSERT_TRUE(lists) << lists.message();
    EXPECT_EQ(classes_found(*lists), "-,person,-");
  }
  {
    SCOPED_TRACE("the first single-image error ends the call");
    auto model = twin("yolo_twin_marked.onnx");
    const RgbImage* refs[] = {&red, &green, &plain};
    // The marked twin fails on the green photo. The batch call returns that same error instead of
    // partial lists, while the red photo alone still succeeds.
    auto lists = model->detect_objects_batch(refs, cpu);
    ASSERT_FALSE(lists);
    auto alone = model->detect_objects(green);
    ASSERT_FALSE(alone);
    EXPECT_EQ(lists.message(), alone.message());
    EXPECT_NE(alone.message().find("Reshape"), std::string::npos) << alone.message();
    auto unmarked = model->detect_objects(red);
    EXPECT_TRUE(unmarked) << unmarked.message();
  }
  {
    SCOPED_TRACE("a transposed output is invalid, never invented boxes");
    // The output is rejected with the same text as the transposed tensor in the decode test.
    auto lists = twin("yolo_twin_transposed.onnx")->detect_objects(red);
    ASSERT_FALSE(lists);
    EXPECT_EQ(lists.message(), "yolo batch output invalid");
  }
  {
    SCOPED_TRACE("an image that cannot be letterboxed");
    RgbImage short_buffer = plain;
    // Ten bytes are far short of 300 x 200 x 3, so letterboxing the second photo fails, and the
    // whole call fails with it.
    short_buffer.pixels.resize(10);
    const RgbImage* refs[] = {&plain, &short_buffer};
    auto lists = twin("yolo_twin.onnx")->detect_objects_batch(refs, cpu);
    ASSERT_FALSE(lists);
    EXPECT_EQ(lists.message(), "yolo letterbox failed");
  }
  // Warm-up reports success on the working twin and failure on the transposed one, whose output
  // does not decode.
  EXPECT_TRUE(twin("yolo_twin.onnx")->warm_up_object_model());
  EXPECT_FALSE(twin("yolo_twin_transposed.onnx")->warm_up_object_model());
}

TEST(ObjectDetector, TheStarterDetectorFindsThePersonAndTheCatInSamplePhotos) {
  // This model is only checked in builds with the starter manifest.
  if (!LUMVANE_MODEL_MANIFEST_IS_STARTER) GTEST_SKIP() << "built with a release manifest";
  auto session =
      load_ort_session(std::filesystem::path(LUMVANE_STARTER_MODELS) / "starter-object.onnx", SessionMode::CpuBasic, 0);
  ASSERT_TRUE(session) << session.error().text();
  ObjectDetectorModel model{*session, 3, {}};
  struct Case {
    const char* photo;
    const char* best;
  };
  for (const Case& c : {Case{"astronaut.png", "person"}, Case{"chelsea.png", "cat"}}) {
    SCOPED_TRACE(c.photo);
    auto photo = thumbnails::decode_image_file(std::filesystem::path(LUMVANE_SAMPLE_PHOTOS) / c.photo);
    ASSERT_TRUE(photo);
    auto found = model.detect_objects(*photo);
    ASSERT_TRUE(found) << found.message();
    ASSERT_FALSE(found->empty());
    // The first detection must be the most confident, as the loop below checks that confidence
    // never rises along the list.
    EXPECT_EQ(found->front().class_name, c.best);
    for (std::size_t i = 1; i < found->size(); ++i)
      EXPECT_LE((*found)[i].confidence, (*found)[i - 1].confidence);
  }
}

}  // namespace
}  // namespace lumvane::models

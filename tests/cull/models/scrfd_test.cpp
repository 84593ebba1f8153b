// The face detector's input and the decoding of its tables: sizes and
// padding of the input, outputs matched by shape in any order, the score
// threshold and the inclusive-pixel overlap removal.
#include "cull/models/scrfd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lumvane::models {
namespace {

// Tensor value at (channel, row, column).
float at(const ScrfdInput& in, std::size_t c, std::size_t y, std::size_t x) {
  return in.tensor.data[(c * kScrfdSide + y) * kScrfdSide + x];
}

TEST(ScrfdPreprocess, TheImageFillsTheTopLeftCornerAndTheRestStaysZero) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::uint32_t want_w, want_h;
    float det_scale;
  };
  const Case cases[] = {
      {"landscape 1920 x 1080", 1920, 1080, 640, 360, 360.0f / 1080.0f},
      {"portrait 1080 x 1920", 1080, 1920, 360, 640, 640.0f / 1920.0f},
      {"4 x 1", 4, 1, 640, 160, 160.0f},
      {"1000 x 1: a side of 0 becomes 1", 1000, 1, 640, 1, 1.0f},
      {"square", 100, 100, 640, 640, 6.4f},
  };
  const float filled = (200.0f - 127.5f) / 128.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> rgb(std::size_t{c.width} * c.height * 3, 200);
    auto in = preprocess_scrfd(rgb, c.width, c.height);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->tensor.dims, (std::array<std::int64_t, 4>{1, 3, 640, 640}));
    EXPECT_FLOAT_EQ(in->det_scale, c.det_scale);
    EXPECT_EQ(in->tensor_pack_ms, 0u);
    for (std::size_t ch = 0; ch < 3; ++ch) {
      EXPECT_FLOAT_EQ(at(*in, ch, c.want_h - 1, c.want_w - 1), filled);
      if (c.want_h < 640) {
        EXPECT_EQ(at(*in, ch, c.want_h, 0), 0.0f);
      }
      if (c.want_w < 640) {
        EXPECT_EQ(at(*in, ch, 0, c.want_w), 0.0f);
      }
      EXPECT_EQ(at(*in, ch, 639, 639), c.want_w == 640 && c.want_h == 640 ? filled : 0.0f);
    }
  }
  // The 1920 x 1080 image's bottom 280 rows are all 0.0.
  const std::vector<std::uint8_t> wide(1920u * 1080u * 3, 255);
  auto in = preprocess_scrfd(wide, 1920, 1080);
  ASSERT_TRUE(in);
  std::size_t nonzero = 0;
  for (std::size_t ch = 0; ch < 3; ++ch)
    for (std::size_t y = 360; y < 640; ++y)
      for (std::size_t x = 0; x < 640; ++x) nonzero += at(*in, ch, y, x) != 0.0f;
  EXPECT_EQ(nonzero, 0u);
}

TEST(ScrfdPreprocess, SamplesBilinearlyAtHalfPixelCentres) {
  // A 2 x 1 image, black then white, spread over 640 columns: the left and
  // right quarters keep the end colours, the middle ramps between them.
  const std::vector<std::uint8_t> rgb = {0, 0, 0, 255, 255, 255};
  auto in = preprocess_scrfd(rgb, 2, 1);
  ASSERT_TRUE(in);
  EXPECT_FLOAT_EQ(at(*in, 0, 0, 0), -127.5f / 128.0f);
  EXPECT_FLOAT_EQ(at(*in, 0, 0, 159), -127.5f / 128.0f);
  EXPECT_NEAR(at(*in, 0, 0, 320), 0.0f, 0.01f);
  EXPECT_FLOAT_EQ(at(*in, 0, 0, 639), 127.5f / 128.0f);
}

TEST(ScrfdPreprocess, RefusesEmptyAndShortImages) {
  const std::vector<std::uint8_t> rgb(30, 1);
  EXPECT_FALSE(preprocess_scrfd(rgb, 0, 10));
  EXPECT_FALSE(preprocess_scrfd(rgb, 10, 0));
  EXPECT_FALSE(preprocess_scrfd(rgb, 10, 2));  // needs 60 bytes
  EXPECT_FALSE(preprocess_scrfd(rgb, 4294967295u, 4294967295u));
  EXPECT_TRUE(preprocess_scrfd(rgb, 10, 1));
}

// Empty tables of one stride, rows = (640 / stride)^2 x 2.
struct StrideTables {
  OutputTensor scores, boxes, points;
  explicit StrideTables(std::size_t stride) {
    const auto rows = static_cast<std::int64_t>((640 / stride) * (640 / stride) * 2);
    scores = {{rows, 1}, std::vector<float>(rows, 0.0f)};
    boxes = {{rows, 4}, std::vector<float>(rows * 4, 0.0f)};
    points = {{rows, 10}, std::vector<float>(rows * 10, 0.0f)};
  }
  void set(std::size_t i, float score, std::array<float, 4> distances, float point_offset = 0) {
    scores.data[i] = score;
    for (std::size_t k = 0; k < 4; ++k) boxes.data[i * 4 + k] = distances[k];
    for (std::size_t k = 0; k < 10; ++k) points.data[i * 10 + k] = point_offset;
  }
};

std::string describe(const std::vector<FaceDetection>& faces) {
  std::string out;
  for (const auto& f : faces) {
    for (float v : f.bbox) out += std::to_string(static_cast<int>(std::lround(v))) + " ";
    out += "p0=" + std::to_string(static_cast<int>(std::lround(f.points[0][0]))) + "," +
           std::to_string(static_cast<int>(std::lround(f.points[0][1])));
    out += " s=" + std::to_string(f.score).substr(0, 4) + ";";
  }
  return out;
}

TEST(ScrfdDecode, OutputsAreMatchedByShapeInAnyOrderAndMappedBack) {
  StrideTables s8(8), s16(16), s32(32);
  s8.set(0, 0.9f, {1, 1, 1, 1}, 0.5f);
  s8.scores.shape = {1, 12800, 1};  // only the last dimension and the length count
  s16.set(10, 0.95f, {1, 1, 1, 1});
  // Row 2, column 3, anchor 1 of stride 32: centre (96, 64).
  s32.set((2 * 20 + 3) * 2 + 1, 0.8f, {1, 2, 3, 4}, 1.0f);
  // Stride 16 has no score table: it adds nothing. Stride 32 has no key
  // points: its faces get five (0, 0).
  const std::vector<OutputTensor> outputs = {s32.boxes, s8.points, s32.scores, s16.boxes, s8.boxes, s8.scores};
  const auto faces = detect_faces_scrfd(outputs, 0.5f, kFaceScoreThreshold, kFaceOverlapThreshold);
  EXPECT_EQ(describe(faces), "-16 -16 16 16 p0=8,8 s=0.90;128 0 384 384 p0=0,0 s=0.80;");
  for (const auto& p : faces[1].points) EXPECT_EQ(p, (std::array<float, 2>{0, 0}));
}

TEST(ScrfdDecode, TheScoreThresholdIsInclusiveAndNaNNeverPasses) {
  StrideTables s32(32);
  s32.set(0, 0.65f, {1, 1, 1, 1});
  s32.set(200, 0.6499f, {1, 1, 1, 1});
  s32.set(400, std::nanf(""), {1, 1, 1, 1});
  const std::vector<OutputTensor> outputs = {s32.scores, s32.boxes};
  const auto faces = detect_faces_scrfd(outputs, 1.0f, kFaceScoreThreshold, kFaceOverlapThreshold);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_FLOAT_EQ(faces[0].score, 0.65f);
  // Short tables are read only as far as they go.
  OutputTensor short_boxes = s32.boxes;
  short_boxes.data.resize(8);
  short_boxes.shape = {2, 4};
  EXPECT_TRUE(detect_faces_scrfd(std::vector<OutputTensor>{s32.scores, short_boxes}, 1.0f, 0.65f, 0.4f).empty());
}

TEST(ScrfdDecode, EqualScoresKeepTheFirstDecoded) {
  StrideTables s32(32);
  // Both anchors of one cell: the same box, told apart by their key points.
  s32.set(0, 0.8f, {1, 1, 1, 1}, 0.25f);
  s32.set(1, 0.8f, {1, 1, 1, 1}, 0.75f);
  const auto faces = detect_faces_scrfd(std::vector<OutputTensor>{s32.scores, s32.boxes, s32.points}, 1.0f,
                                        kFaceScoreThreshold, kFaceOverlapThreshold);
  EXPECT_EQ(describe(faces), "-32 -32 32 32 p0=8,8 s=0.80;");
}

TEST(ScrfdNms, OverlapIsInclusiveAndTheThresholdItselfIsKept) {
  const auto face = [](std::array<float, 4> box, float score) {
    FaceDetection d;
    d.bbox = box;
    d.score = score;
    return d;
  };
  struct Case {
    const char* name;
    std::vector<FaceDetection> faces;
    std::size_t kept;
  };
  // (0, 0, 9, 9) covers 100 pixels; a box inside it of 40 pixels overlaps
  // at exactly 0.4, of 40.01 pixels at 0.4001.
  const Case cases[] = {
      {"overlap 0.4 keeps both", {face({0, 0, 9, 9}, 0.9f), face({0, 0, 9, 3}, 0.8f)}, 2},
      {"overlap 0.4001 drops the lower", {face({0, 0, 9, 9}, 0.9f), face({0, 0, 9, 3.001f}, 0.8f)}, 1},
      {"apart", {face({0, 0, 9, 9}, 0.9f), face({20, 20, 29, 29}, 0.8f)}, 2},
      {"a NaN box suppresses nothing", {face({NAN, NAN, NAN, NAN}, 0.9f), face({0, 0, 9, 9}, 0.8f)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nms_faces(c.faces, kFaceOverlapThreshold).size(), c.kept);
  }
  // Highest first; a NaN score keeps its place.
  const auto sorted = nms_faces({face({0, 0, 1, 1}, 0.7f), face({10, 10, 11, 11}, NAN), face({20, 20, 21, 21}, 0.9f),
                                 face({30, 30, 31, 31}, 0.8f)},
                                kFaceOverlapThreshold);
  ASSERT_EQ(sorted.size(), 4u);
  EXPECT_FLOAT_EQ(sorted[0].score, 0.7f);
  EXPECT_TRUE(std::isnan(sorted[1].score));
  EXPECT_FLOAT_EQ(sorted[2].score, 0.9f);
  EXPECT_FLOAT_EQ(sorted[3].score, 0.8f);
}

}  // namespace
}  // namespace lumvane::models

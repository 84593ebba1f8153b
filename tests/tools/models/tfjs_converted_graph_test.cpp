// Graphs converted from TensorFlow.js by tools/models, run in ONNX Runtime:
// the small graph against hand-computed results, the detector network against
// the results its numpy evaluation recorded (tfjs_converter_test.py holds the
// same figures).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cull/models/models_fixture.h"
#include "cull/models/ort_session.h"

namespace lumvane::models {
namespace {

// Finds the output's index in the session's output_names and returns the run output at the same
// index, so both lists must share one order; an unknown name throws.
const OutputTensor& output_named(const SharedSession& session, const RunOutputs& run, const std::string& name) {
  for (std::size_t i = 0; i < session.output_names.size(); ++i)
    if (session.output_names[i] == name) return run.outputs.at(i);
  throw std::runtime_error("no output " + name);
}

// The input holds 1..9 row by row in a 1x3x3x1 tensor, so the value at (row, col) is 1 + col + 3 *
// row; the expectations below are built from that.
TEST(TfjsConvertedGraph, SmallGraphGivesTheHandComputedResults) {
  auto session = load_ort_session(testing_fixture::test_model("tfjs_small.onnx"), SessionMode::CpuBasic, 0);
  ASSERT_TRUE(session) << session.error().text();
  Tensor4 input{{1, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  auto run = run_session_timed(**session, std::move(input));
  ASSERT_TRUE(run) << run.error().text();

  // Each entry equals the sum of the zero-padded 3x3 window around that input cell: 12 = 1+2+4+5,
  // 21 = 1+...+6 and 45 = 1+...+9.
  const std::vector<float> sums = {12, 21, 16, 27, 45, 33, 24, 39, 28};
  const std::vector<float> centre = {-2, -1.5, -1, -0.5, 0, 1, 2, 3, 4};
  // The 1x2x3x3 layout puts all nine sums in channel 0 and then the nine centre values in channel
  // 1.
  std::vector<float> features = sums;
  features.insert(features.end(), centre.begin(), centre.end());
  // The six sample positions run from 0 to 2 on each axis, so the first and last samples land on
  // input cells. Because the input is linear in row and col, each expected value is the same
  // formula at the fractional position, e.g. row 0.25 and col 0.75 give 2.5.
  const float p[6] = {0, 0.25f, 0.75f, 1.25f, 1.75f, 2};
  std::vector<float> resized;
  for (float row : p)
    for (float col : p) resized.push_back(1 + col + 3 * row);
  std::vector<float> swapped;
  // Interleaves two values per cell for the 1x3x3x2 layout: channel 0 is the logistic of centre,
  // channel 1 is the sum.
  for (std::size_t i = 0; i < 9; ++i) {
    swapped.push_back(1.0f / (1.0f + std::exp(-centre[i])));
    swapped.push_back(sums[i]);
  }
  struct Case {
    const char* name;
    std::vector<std::int64_t> shape;
    std::vector<float> values;
  };
  const Case cases[] = {
      {"features", {1, 2, 3, 3}, features},
      {"pooled", {1, 8}, {90, 0, 90, 10, 90, 30, 90, 40}},
      {"resized", {1, 6, 6, 1}, resized},
      {"swapped", {1, 3, 3, 2}, swapped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputTensor& out = output_named(**session, *run, c.name);
    EXPECT_EQ(out.shape, c.shape);
    // ASSERT stops this case before the loop below could index past the end of a short output.
    ASSERT_EQ(out.data.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(out.data[i], c.values[i], 1e-5) << "at " << i;
  }
}

TEST(TfjsConvertedGraph, DetectorNetworkGivesTheRecordedOutputsForAFixedInput) {
  // The recorded figures belong to the starter detector model, so other builds skip the test.
  if (!LUMVANE_MODEL_MANIFEST_IS_STARTER) GTEST_SKIP() << "built with a release manifest";
  auto session = load_ort_session(std::filesystem::path(LUMVANE_STARTER_MODELS) / "detector-network.onnx",
                                  SessionMode::CpuBasic, 0);
  ASSERT_TRUE(session) << session.error().text();
  Tensor4 input{{1, 3, 416, 416}, std::vector<float>(3 * 416 * 416)};
  // A smooth sine pattern over x, y and channel fills the input, so every run sees the same
  // numbers, each within [-1, 1].
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 416; ++y)
      for (int x = 0; x < 416; ++x)
        input.data[(static_cast<std::size_t>(c) * 416 + y) * 416 + x] =
            static_cast<float>(std::sin(0.05 * x + 0.07 * y + c));
  auto run = run_session_timed(**session, std::move(input));
  ASSERT_TRUE(run) << run.error().text();

  struct Case {
    const char* name;
    double sum;
    double max;
    double first[3];
  };
  const Case cases[] = {
      {"Identity", 452.703774, 0.088988, {0.015825, 0.002623, 0.007999}},
      {"Identity_1", 292.165620, 0.045077, {0.009685, 0.004294, 0.005563}},
      {"Identity_2", 228.578914, 0.461935, {0.011852, 0.008091, 0.011704}},
      {"Identity_3", -0.658044, 6.484410, {3.82587, 3.379563, 0.808583}},
      {"Identity_4", -0.661863, 4.197309, {0.044638, 0.31136, -0.033181}},
      {"Identity_5", -0.252758, 9.097640, {0.259599, 0.571968, 0.304753}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputTensor& out = output_named(**session, *run, c.name);
    // Sums are accumulated in double, and max starts far below any float so that the first element
    // replaces it.
    double sum = 0, max = -1e30;
    for (float v : out.data) {
      sum += v;
      max = std::max(max, static_cast<double>(v));
    }
    // The sum gets a looser tolerance than single values because rounding builds up over every
    // element of the output.
    EXPECT_NEAR(sum, c.sum, 2e-3);
    EXPECT_NEAR(max, c.max, 1e-4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.data[i], c.first[i], 1e-4);
  }
}

}  // namespace
}  // namespace lumvane::models

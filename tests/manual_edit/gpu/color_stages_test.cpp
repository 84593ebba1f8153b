// The colour stages as the shared shader text computes them: white balance,
// calibration, the HSL panel's band weights and limits, the hue shift and
// the colour-grading crossovers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/gpu/adjustments_from_json.h"
#include "manual_edit/gpu/shader_functions.h"

namespace lumvane::manual_edit::gpu {
namespace {

using shader::vec3;

void expect_colour(vec3 got, vec3 want, float tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "channel " << k;
}

TEST(ColorStages, WhiteBalanceScalesTheChannels) {
  const GlobalAdjustments g = adjustments_from_json({{"temperature", 25}, {"tint", 0}}, false);
  expect_colour(shader::apply_white_balance(vec3(0.5f), g.temperature, g.tint), vec3(0.6f, 0.525f, 0.4f), 1e-6f);
  expect_colour(shader::apply_white_balance(vec3(0.5f), 0, 1.0f), vec3(0.625f, 0.375f, 0.625f), 1e-6f);
}

TEST(ColorStages, CalibrationMovesPrimariesAndIsOffAtZero) {
  const vec3 c(0.7f, 0.2f, -0.1f);
  const vec3 same = shader::apply_color_calibration(c, ColorCalibrationSettings{});
  EXPECT_TRUE(same.x == c.x && same.y == c.y && same.z == c.z);
  ColorCalibrationSettings red_to_green{};
  red_to_green.red_hue = 1.0f;
  expect_colour(shader::apply_color_calibration(vec3(1, 0, 0), red_to_green), vec3(0, 1, 0), 1e-6f);
  ColorCalibrationSettings green_tint{};
  green_tint.shadows_tint = -1.0f;
  const vec3 dark = shader::apply_color_calibration(vec3(0.01f), green_tint);
  EXPECT_GT(dark.y, dark.x);
  expect_colour(shader::apply_color_calibration(vec3(0.8f), green_tint), vec3(0.8f), 1e-6f);  // not a shadow
}

// The eight normalised band weights at a hue.
std::array<float, 8> band_weights(float hue) {
  std::array<float, 8> w{};
  float total = 0;
  for (int i = 0; i < 8; ++i) {
    w[i] = shader::get_raw_hsl_influence(hue, shader::HSL_RANGES[i].center, shader::HSL_RANGES[i].width);
    total += w[i];
  }
  for (float& v : w) v /= total;
  return w;
}

TEST(ColorStages, HslBandWeightsFollowTheCircularDistance) {
  const auto w = band_weights(359.0f);
  EXPECT_NEAR(w[0], 0.788f, 0.0005f);
  EXPECT_NEAR(w[1], 0.107f, 0.0005f);
  EXPECT_NEAR(w[7], 0.105f, 0.0005f);
  for (float hue : {0.0f, 42.0f, 180.0f, 300.0f}) {
    const auto v = band_weights(hue);
    float sum = 0;
    for (float x : v) sum += x;
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << hue;
  }
  EXPECT_NEAR(band_weights(0.0f)[0], 0.782f, 0.0005f);
}

HslBands one_band(int band, float hue, float saturation, float luminance) {
  HslBands bands{};
  bands[band] = HslColor{hue, saturation, luminance, 0};
  return bands;
}

float display_hue(vec3 linear) { return shader::rgb_to_hsv(shader::linear_to_srgb(linear)).x; }

TEST(ColorStages, HslPanelTurnsLimitsAndLeavesGrey) {
  // Setting +50 on the red band arrives as 15 and turns pure red toward orange.
  const GlobalAdjustments g = adjustments_from_json({{"hsl", {{"reds", {{"hue", 50}}}}}}, false);
  EXPECT_NEAR(display_hue(shader::apply_hsl_panel(vec3(1, 0, 0), g.hsl)), 26.2f, 0.05f);

  const HslBands active = one_band(2, 15.0f, 0.5f, 0.3f);
  const vec3 grey = shader::apply_hsl_panel(vec3(0.4f, 0.4f, 0.4f), active);
  expect_colour(grey, vec3(0.4f), 0.0f);
  expect_colour(shader::apply_hsl_panel(vec3(-0.1f, -0.1f, -0.1f), active), vec3(0.0f), 0.0f);
  // Once a band is set, colours leave display-referred.
  const vec3 bright_red = shader::apply_hsl_panel(vec3(2.0f, 0.1f, 0.1f), active);
  EXPECT_LE(bright_red.x, 1.0f);

  // Luminance +1 at full weight is white, -1 black.
  HslBands lighter{}, darker{};
  for (int i = 0; i < 8; ++i) lighter[i].luminance = 1.0f, darker[i].luminance = -1.0f;
  expect_colour(shader::apply_hsl_panel(vec3(0.3f, 0.1f, 0.05f), lighter), vec3(1.0f), 1e-5f);
  expect_colour(shader::apply_hsl_panel(vec3(0.3f, 0.1f, 0.05f), darker), vec3(0.0f), 1e-6f);
}

TEST(ColorStages, HslPanelWithEveryBandAtZeroLeavesThePixelAlone) {
  // Bright coloured highlights keep their values for the tone mapper to roll off.
  for (const vec3 c : {vec3(2.0f, 0.1f, 0.1f), vec3(0.3f, -0.02f, 0.5f), vec3(0.25f, 0.5f, 0.1f)}) {
    const vec3 out = shader::apply_hsl_panel(c, HslBands{});
    EXPECT_TRUE(out.x == c.x && out.y == c.y && out.z == c.z);
  }
}

TEST(ColorStages, HueShiftTurnsEveryHue) {
  expect_colour(shader::apply_hue_shift(vec3(1, 0, 0), 180.0f), vec3(0, 1, 1), 1e-5f);
  expect_colour(shader::apply_hue_shift(vec3(1, 0, 0), -540.0f), vec3(0, 1, 1), 1e-5f);
  EXPECT_GT(shader::apply_hue_shift(vec3(2.0f, 0.5f, 0.5f), 120.0f).y, 1.0f);  // no upper clamp
  const vec3 c(0.3f, 0.2f, 0.1f);
  const vec3 same = shader::apply_hue_shift(c, 0.005f);
  EXPECT_TRUE(same.x == c.x && same.y == c.y && same.z == c.z);
}

// What a luminance-only wheel adds to a grey of luminance `luma`.
float graded_lift(float luma, int wheel, float blending, float balance) {
  ColorGradeSettings wheels[4] = {};
  wheels[wheel].luminance = 0.1f;
  const vec3 out = shader::apply_color_grading(vec3(luma), wheels[0], wheels[1], wheels[2], wheels[3], blending,
                                               balance);
  return out.x - luma;
}

TEST(ColorStages, GradingCrossoversFollowBalanceAndBlending) {
  const GlobalAdjustments g =
      adjustments_from_json({{"colorGrading", {{"balance", 100}, {"blending", 50}}}}, false);
  EXPECT_FLOAT_EQ(g.color_grading_balance, 0.5f);
  EXPECT_FLOAT_EQ(g.color_grading_blending, 0.5f);
  // Shadows weigh 0.5 in luminance, midtones 0.8, highlights 1.0.
  EXPECT_NEAR(graded_lift(0.1f, 0, 0.5f, 0.0f), 0.5f * 0.1f * 0.5f, 1e-6f);    // half shadow
  EXPECT_NEAR(graded_lift(0.25f, 2, 0.5f, 0.5f), 0.5f * 0.1f * 1.0f, 1e-6f);   // highlight crossover 0.25
  EXPECT_NEAR(graded_lift(0.35f, 0, 0.5f, -0.5f), 0.5f * 0.1f * 0.5f, 1e-6f);  // shadow crossover 0.35
  EXPECT_NEAR(graded_lift(0.5f, 2, 0.5f, 0.0f), 0.5f * 0.1f * 1.0f, 1e-6f);
  // Blending 0: hard steps, never a division by zero.
  EXPECT_FLOAT_EQ(graded_lift(0.49f, 2, 0.0f, 0.0f), 0.0f);
  EXPECT_NEAR(graded_lift(0.51f, 2, 0.0f, 0.0f), 0.1f, 1e-6f);
  EXPECT_NEAR(graded_lift(0.3f, 1, 0.0f, 0.0f), 0.08f, 1e-6f);
  // A saturated wheel tints toward its hue; all wheels zero is the identity.
  ColorGradeSettings orange{30.0f, 0.2f, 0, 0};
  const vec3 tinted = shader::apply_color_grading(vec3(0.3f), {}, {}, {}, orange, 0.5f, 0);
  EXPECT_GT(tinted.x, tinted.y);
  EXPECT_GT(tinted.y, tinted.z);
  const vec3 c(0.3f, -0.1f, 1.7f);
  const vec3 same = shader::apply_color_grading(c, {}, {}, {}, {}, 0.5f, 0);
  EXPECT_TRUE(same.x == c.x && same.y == c.y && same.z == c.z);
}

}  // namespace
}  // namespace lumvane::manual_edit::gpu

// The shared shader text as C++ (the reference's half): the colour
// conversions, the truncated remainder, hash and dither ranges, the basic
// tone mapper, and half-float rounding.
#include <gtest/gtest.h>

#include <cmath>

#include "manual_edit/gpu/half_float.h"
#include "manual_edit/gpu/shader_functions.h"
#include "manual_edit/gpu/shader_vector.h"

namespace lumvane::manual_edit::gpu {
namespace {

using shader::vec2;
using shader::vec3;

TEST(ShaderFunctions, ColourConversions) {
  struct Case {
    const char* name;
    vec3 rgb;
    vec3 hsv;
  };
  const Case cases[] = {
      {"red", vec3(1, 0, 0), vec3(0, 1, 1)},          {"green", vec3(0, 1, 0), vec3(120, 1, 1)},
      {"blue", vec3(0, 0, 1), vec3(240, 1, 1)},       {"magenta", vec3(1, 0, 0.5f), vec3(330, 1, 1)},
      {"grey", vec3(0.5f, 0.5f, 0.5f), vec3(0, 0, 0.5f)}, {"black", vec3(0, 0, 0), vec3(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vec3 hsv = shader::rgb_to_hsv(c.rgb);
    EXPECT_NEAR(hsv.x, c.hsv.x, 1e-4f);
    EXPECT_NEAR(hsv.y, c.hsv.y, 1e-6f);
    EXPECT_NEAR(hsv.z, c.hsv.z, 1e-6f);
    const vec3 from_hsv = shader::hsv_to_rgb(hsv.x, hsv.y, hsv.z);
    const vec3 hsl = shader::rgb_to_hsl(c.rgb);
    const vec3 from_hsl = shader::hsl_to_rgb(hsl.x, hsl.y, hsl.z);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(from_hsv[k], c.rgb[k], 1e-5f);
      EXPECT_NEAR(from_hsl[k], c.rgb[k], 1e-5f);
    }
  }
}

TEST(ShaderFunctions, RemainderTakesTheDividendsSignAndRoundingIsHalfToEven) {
  EXPECT_FLOAT_EQ(shader::trunc_mod(-7.0f, 6.0f), -1.0f);
  EXPECT_FLOAT_EQ(shader::trunc_mod(7.5f, 6.0f), 1.5f);
  EXPECT_EQ(shader::roundEven(2.5f), 2.0f);
  EXPECT_EQ(shader::roundEven(3.5f), 4.0f);
  EXPECT_EQ(shader::roundEven(-0.5f), -0.0f);
}

TEST(ShaderFunctions, HashNoiseAndDitherStayInTheirRanges) {
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const vec2 p(float(x) * 37.0f, float(y) * 53.0f);
      const float h = shader::hash(p);
      ASSERT_GE(h, 0.0f);
      ASSERT_LT(h, 1.0f);
      const float n = shader::gradient_noise(vec2(float(x) * 0.37f, float(y) * 0.21f));
      ASSERT_LE(std::fabs(n), 1.0f);
      const float d = shader::dither(vec2(float(x), float(y)));
      ASSERT_GE(d, -0.5f);
      ASSERT_LT(d, 0.5f);
    }
  }
  // Far into a tile the argument is reduced exactly: still a pattern, not a constant.
  EXPECT_NE(shader::dither(vec2(2303, 2303)), shader::dither(vec2(2302, 2303)));
}

TEST(ShaderFunctions, BasicToneMapping) {
  // sRGB photos come back to their own encoding; raw ones get the curve.
  const float level = 0.6f;
  const float linear = shader::srgb_to_linear_channel(level);
  EXPECT_NEAR(shader::basic_tonemap(vec3(linear), false).x, level, 1e-5f);
  const vec3 grey = shader::basic_tonemap(vec3(0.18f), true);
  EXPECT_NEAR(grey.x, 0.4931f, 0.0005f);
  EXPECT_EQ(shader::basic_tonemap(vec3(0.0f), true).x, 0.0f);
  EXPECT_NEAR(shader::basic_tonemap(vec3(1.0f), true).x, 1.0f, 1e-6f);
  EXPECT_NEAR(shader::basic_tonemap(vec3(7.0f), false).x, 1.0f, 1e-6f);  // clamped before encoding
}

TEST(HalfFloat, RoundsToNearestEven) {
  struct Case {
    float value;
    std::uint16_t half;
  };
  const Case cases[] = {
      {1.0f, 0x3c00},
      {1.0f + 1.0f / 2048, 0x3c00},           // halfway: down to the even
      {1.0f + 3.0f / 2048, 0x3c02},           // halfway: up to the even
      {65504.0f, 0x7bff},
      {65520.0f, 0x7c00},                     // rounds past the largest: infinity
      {-2.0f, 0xc000},
      {5.9604645e-08f, 0x0001},               // the smallest subnormal
      {2.9802322e-08f, 0x0000},               // half of it: to even, zero
      {INFINITY, 0x7c00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(float_to_half(c.value), c.half);
  }
  EXPECT_TRUE(std::isnan(half_to_float(float_to_half(NAN))));
  for (std::uint32_t h = 0; h < 0x7c00; ++h) {  // every finite positive half survives the round trip
    ASSERT_EQ(float_to_half(half_to_float(static_cast<std::uint16_t>(h))), h);
  }
}

}  // namespace
}  // namespace lumvane::manual_edit::gpu

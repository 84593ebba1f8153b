// Tone mapping and the stages after it as the shared shader text computes
// them: AgX, the V-Log encoding, tetrahedral sampling of a table built
// here, the point curves and the clipping warning.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "manual_edit/gpu/adjustments_from_json.h"
#include "manual_edit/gpu/shader_functions.h"

namespace lumvane::manual_edit::gpu {
namespace {

using shader::ivec3;
using shader::vec3;

vec3 agx(vec3 c) {
  // agx_matrices returns the pair of matrices that agx_full_transform takes, bound here by
  // reference.
  const auto& [to_rendering, to_pipe] = agx_matrices();
  return shader::agx_full_transform(c, to_rendering, to_pipe);
}

TEST(ToneMapping, AgxMapsGreysAlongItsCurveAndKeepsThemNeutral) {
  EXPECT_NEAR(agx(vec3(0.18f)).x, 0.511f, 0.001f);
  EXPECT_NEAR(agx(vec3(1.0f)).x, 0.918f, 0.001f);
  // Scene grey 1.45 already reaches full white, and 40 stays there.
  EXPECT_NEAR(agx(vec3(1.45f)).x, 1.0f, 1e-5f);
  EXPECT_NEAR(agx(vec3(40.0f)).x, 1.0f, 1e-5f);
  // Greys at 0.0009 map to black. A grey at 0.0011 lands just above black but stays under 0.0001.
  EXPECT_NEAR(agx(vec3(0.0009f)).x, 0.0f, 1e-6f);
  EXPECT_LT(agx(vec3(0.0011f)).x, 0.0001f);
  for (float grey : {0.0f, 0.002f, 0.05f, 0.18f, 0.7f, 3.0f}) {
    const vec3 out = agx(vec3(grey));
    EXPECT_NEAR(out.x, out.y, 1e-5f) << grey;
    EXPECT_NEAR(out.y, out.z, 1e-5f) << grey;
  }
  // A colour outside the gamut is lifted until its lowest channel is 0.
  const vec3 lifted = shader::agx_compress_gamut(vec3(0.5f, -0.1f, 0.2f));
  // The lift is minus the lowest channel, 0.1, added to every channel: 0.5 becomes 0.6, -0.1
  // becomes 0, and 0.2 becomes 0.3.
  EXPECT_FLOAT_EQ(lifted.x, 0.6f);
  EXPECT_FLOAT_EQ(lifted.y, 0.0f);
  EXPECT_FLOAT_EQ(lifted.z, 0.3f);
  // Brighter scene values never map darker.
  float last = -1;
  // Multiplying by 1.1 from 0.0005 up to 20 takes about 111 samples. Each may fall by at most 1e-6
  // from the one before it.
  for (float v = 0.0005f; v < 20.0f; v *= 1.1f) {
    const float y = agx(vec3(v)).x;
    ASSERT_GE(y, last - 1e-6f) << v;
    last = y;
  }
}

TEST(ToneMapping, VlogEncodesSceneValues) {
  // Black encodes to 0.125, and a negative input such as -1 encodes to the same value.
  EXPECT_FLOAT_EQ(shader::linear_to_vlog(vec3(0.0f)).x, 0.125f);
  EXPECT_NEAR(shader::linear_to_vlog(vec3(0.18f)).x, 0.4233f, 0.0001f);
  EXPECT_FLOAT_EQ(shader::linear_to_vlog(vec3(-1.0f)).x, 0.125f);
  EXPECT_NEAR(shader::linear_to_vlog(vec3(0.01f)).x, 0.181f, 0.001f);  // the two pieces meet
}

namespace table_kernels {
using namespace shader;

// A table of n entries per axis whose texels are a function of their index.
struct TestTable {
  // n holds the entry count on each axis, and texels are stored with red varying fastest. lut_size
  // and lut_texel are the two hooks the included sampling code calls as members. For example, with
  // n = (5, 9, 17), p = (1, 2, 3) reads index (3 * 9 + 2) * 5 + 1 = 146.
  ivec3 n;
  std::vector<vec3> texels;
  ivec3 lut_size() { return n; }
  vec3 lut_texel(ivec3 p) { return texels[std::size_t((p.z * n.y + p.y) * n.x + p.x)]; }
#include "manual_edit/gpu/shaders/lut_sampling.glsl"
};

}  // namespace table_kernels

using table_kernels::TestTable;

// Fills texels in blue, then green, then red loop order, which matches the index lut_texel
// computes.
template <class F>
TestTable make_table(ivec3 n, F texel) {
  TestTable t{n, {}};
  for (int b = 0; b < n.z; ++b) {
    for (int g = 0; g < n.y; ++g) {
      for (int r = 0; r < n.x; ++r) t.texels.push_back(texel(r, g, b));
    }
  }
  return t;
}

TEST(ToneMapping, TetrahedralSamplingHitsTexelsAndIsExactOnLinearTables) {
  // With 33 entries, 0.5 falls exactly on index 16, since 0.5 * 32 = 16. The texel must come back
  // unblended, and the scrambled values would show any blending with neighbouring texels.
  TestTable odd = make_table(ivec3(33, 33, 33), [](int r, int g, int b) {
    return vec3(float(r * 7 % 33), float(g * 11 % 33), float(b * 5 % 33));
  });
  ASSERT_TRUE(odd.lut_is_bound());
  const vec3 mid = odd.sample_lut_tetrahedral(vec3(0.5f));
  EXPECT_EQ(mid.x, float(16 * 7 % 33));
  EXPECT_EQ(mid.y, float(16 * 11 % 33));
  EXPECT_EQ(mid.z, float(16 * 5 % 33));
  // Each axis has its own size; a linear table is reproduced in every tetrahedron.
  TestTable linear = make_table(ivec3(5, 9, 17), [](int r, int g, int b) {
    // The axes have 5, 9 and 17 entries, so r / 4, g / 8 and b / 16 each span 0 to 1. Red also
    // takes b / 32, which makes the expected red u.x + u.z / 2 and tests one axis feeding another.
    return vec3(float(r) / 4 + float(b) / 32, float(g) / 8, 1.0f - float(b) / 16);
  });
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 500; ++i) {
    const vec3 u(unit(rng), unit(rng), unit(rng));
    const vec3 got = linear.sample_lut_tetrahedral(u);
    ASSERT_NEAR(got.x, u.x + u.z / 2, 1e-5f);
    ASSERT_NEAR(got.y, u.y, 1e-5f);
    ASSERT_NEAR(got.z, 1.0f - u.z, 1e-5f);
  }
  // Inputs outside the unit cube are clamped, so green at 2 samples the last entry, 1.
  const vec3 outside = linear.sample_lut_tetrahedral(vec3(-1.0f, 2.0f, 0.0f));
  EXPECT_NEAR(outside.y, 1.0f, 1e-6f);
  // The placeholder bound without a table is not a table.
  EXPECT_FALSE(make_table(ivec3(1, 1, 1), [](int, int, int) { return vec3(0.0f); }).lut_is_bound());
}

Curve curve_of(std::initializer_list<Point> points) {
  // Points past the listed ones stay zero-initialised. The count passed alongside says how many
  // are used.
  Curve c{};
  std::size_t i = 0;
  for (const Point& p : points) c[i++] = p;
  return c;
}

TEST(ToneMapping, DefaultCurvesOnlyClamp) {
  // Both default curves and a hidden curves section only clamp: -0.2 becomes 0, 1.3 becomes 1, and
  // 0.37 passes through.
  const GlobalAdjustments identity = adjustments_from_json(nlohmann::json::object(), false);
  const GlobalAdjustments off = adjustments_from_json({{"sectionVisibility", {{"curves", false}}}}, false);
  for (const GlobalAdjustments* g : {&identity, &off}) {
    const vec3 out = shader::apply_all_curves(vec3(-0.2f, 0.37f, 1.3f), g->luma_curve, g->luma_curve_count,
                                              g->red_curve, g->red_curve_count, g->green_curve,
                                              g->green_curve_count, g->blue_curve, g->blue_curve_count);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_NEAR(out.y, 0.37f, 1e-6f);
    EXPECT_EQ(out.z, 1.0f);
  }
  struct Case {
    const char* name;
    Curve points;
    std::uint32_t count;
    bool is_default;
  };
  // A curve counts as default only with at least two points running from corner to corner within
  // half a level. Empty, single-point, lifted and short curves do not.
  const Case cases[] = {
      {"identity", curve_of({{0, 0}, {255, 255}}), 2, true},
      {"within half a level", curve_of({{0.05f, 0}, {100, 100.5f}, {254.95f, 255}}), 3, true},
      {"empty", Curve{}, 0, false},
      {"one point", curve_of({{0, 0}}), 1, false},
      {"lifted black", curve_of({{0, 30}, {255, 255}}), 2, false},
      {"ends short", curve_of({{0, 0}, {250, 250}}), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shader::is_default_curve(c.points, c.count), c.is_default);
  }
}

TEST(ToneMapping, PointCurvesAreMonotoneCubicsThroughTheirPoints) {
  const Curve lifted = curve_of({{0, 30}, {255, 255}});
  // With a lifted black point, input 0 returns 30 / 255.
  EXPECT_FLOAT_EQ(shader::apply_curve(0.0f, lifted, 2), 30.0f / 255);
  // A peak gets a zero tangent: nothing rises above it.
  const Curve peak = curve_of({{0, 0}, {64, 40}, {128, 200}, {255, 100}});
  float highest = 0;
  // All 256 positions are sampled. The highest output equals the peak point's 200 / 255, reached
  // at x = 128.
  for (int x = 0; x <= 255; ++x) highest = std::fmax(highest, shader::apply_curve(float(x) / 255, peak, 4));
  EXPECT_NEAR(highest, 200.0f / 255, 1e-5f);
  EXPECT_LT(shader::apply_curve(127.0f / 255, peak, 4), 200.0f / 255);
  EXPECT_LT(shader::apply_curve(129.0f / 255, peak, 4), 200.0f / 255);
  // Through every point, flat beyond the ends, monotone between rising points.
  const Curve s_curve = curve_of({{20, 10}, {64, 40}, {192, 230}, {240, 250}});
  EXPECT_NEAR(shader::apply_curve(64.0f / 255, s_curve, 4), 40.0f / 255, 1e-6f);
  // Inputs beyond the first and last points take those points' outputs: 0 gives 10 / 255, and 1
  // gives 250 / 255.
  EXPECT_FLOAT_EQ(shader::apply_curve(0.0f, s_curve, 4), 10.0f / 255);
  EXPECT_FLOAT_EQ(shader::apply_curve(1.0f, s_curve, 4), 250.0f / 255);
  float last = 0;
  for (int x = 0; x <= 255; ++x) {
    const float y = shader::apply_curve(float(x) / 255, s_curve, 4);
    ASSERT_GE(y, last) << x;
    last = y;
  }
  // A count past what the record holds reads only its 16 points.
  EXPECT_EQ(shader::apply_curve(0.5f, s_curve, 40), shader::apply_curve(0.5f, s_curve, 16));
}

TEST(ToneMapping, AChannelCurveActsOnItsChannelAfterTheMasterCurve) {
  const Curve identity = curve_of({{0, 0}, {255, 255}});
  const Curve darker = curve_of({{0, 0}, {255, 128}});
  // The master curve is the identity, and the red curve maps 1 to 128 / 255. Only red changes.
  const vec3 out = shader::apply_all_curves(vec3(1.0f), identity, 2, darker, 2, identity, 2, identity, 2);
  EXPECT_NEAR(out.x, 128.0f / 255, 1e-6f);
  EXPECT_NEAR(out.y, 1.0f, 1e-6f);
  EXPECT_NEAR(out.z, 1.0f, 1e-6f);
}

TEST(ToneMapping, ClippingShowsRedBeforeBlue) {
  struct Case {
    const char* name;
    vec3 in, out;
  };
  // A channel at 1 shows red even when another channel also clips black. A channel at 0.001 shows
  // blue. Values of 0.003 and 0.997 are unchanged.
  const Case cases[] = {
      {"white clip wins", vec3(1.0f, 0.0f, 0.5f), vec3(1, 0, 0)},
      {"black clip", vec3(0.5f, 0.001f, 0.5f), vec3(0, 0, 1)},
      {"inside", vec3(0.5f, 0.003f, 0.997f), vec3(0.5f, 0.003f, 0.997f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vec3 got = shader::apply_clipping_warning(c.in);
    EXPECT_TRUE(got.x == c.out.x && got.y == c.out.y && got.z == c.out.z);
  }
}

}  // namespace
}  // namespace lumvane::manual_edit::gpu

// The measured tone response as the shared shader text computes it: the
// generated tables against their measured entries, and the exposure,
// contrast, tone-slider, dehaze, brightness and vibrance stages on greys
// and colours given as sRGB levels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/gpu/adjustments_from_json.h"
#include "manual_edit/gpu/shader_functions.h"

namespace lumvane::manual_edit::gpu {
namespace {

using shader::vec3;

// Turns an 8-bit sRGB level into linear light by scaling 0..255 to 0..1 and applying the shader's
// own sRGB decode. For example, 255 becomes 1.0 before the decode.
float level_to_linear(float level) { return shader::srgb_to_linear_channel(level / 255.0f); }
// Turns a linear value back into a level on the 0..255 scale, so shader results can be compared
// directly with the level entries of the tables.
float linear_to_level(float v) { return 255.0f * shader::linear_to_srgb_extended_channel(v); }
// A neutral grey: the same linear value in all three channels, so any chroma factor has nothing to
// act on.
vec3 grey_level(float level) { return vec3(level_to_linear(level)); }

// Each table row holds 52 entries, one every 5 levels, so column c stands for input 5 × c; column
// 51 is input 255.
TEST(ToneTables, MeasuredEntriesAreExactAndTheLevelRowsRiseFromZero) {
  // Inputs 25, 50, 100, 150, 200, 250, 255 are columns 5, 10, 20, 30, 40, 50, 51.
  const int columns[] = {5, 10, 20, 30, 40, 50, 51};
  // One measured row: which table, which of its rows, and the expected output levels at the seven
  // columns listed above.
  struct Row {
    const char* name;
    const float* table;
    int row;
    float levels[7];
  };
  // Rows 0, 1, 3 and 4 are the measured ones; row 2 is left to the identity check after the loop.
  const Row rows[] = {
      {"exposure -2", shader::LR_EXPOSURE_LV, 0, {7.7f, 16.1f, 36.8f, 62.3f, 99.1f, 178.4f, 197.5f}},
      {"exposure -1", shader::LR_EXPOSURE_LV, 1, {14.2f, 28.6f, 62.9f, 99.2f, 150.5f, 236.4f, 255.0f}},
      {"exposure +1", shader::LR_EXPOSURE_LV, 3, {44.0f, 82.0f, 151.0f, 199.6f, 233.1f, 254.0f, 255.0f}},
      {"exposure +2", shader::LR_EXPOSURE_LV, 4, {73.5f, 127.0f, 200.0f, 231.3f, 247.7f, 254.6f, 255.0f}},
      {"contrast -100", shader::LR_CONTRAST_LV, 0, {43.1f, 74.0f, 122.0f, 154.7f, 185.3f, 245.5f, 255.0f}},
      {"contrast -50", shader::LR_CONTRAST_LV, 1, {33.4f, 61.6f, 111.6f, 152.7f, 192.3f, 248.0f, 255.0f}},
      {"contrast +50", shader::LR_CONTRAST_LV, 3, {15.9f, 37.0f, 86.2f, 146.5f, 208.7f, 251.9f, 255.0f}},
      {"contrast +100", shader::LR_CONTRAST_LV, 4, {5.5f, 21.6f, 71.2f, 143.0f, 217.2f, 253.6f, 255.0f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Rows are 52 floats apart, so row 3 of a table starts at entry 156.
    const float* row = r.table + 52 * r.row;
    // An exact comparison: the generated entries must hold the measured values exactly as written,
    // not merely close to them.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(row[columns[k]], r.levels[k]) << "column " << columns[k];
    EXPECT_EQ(row[0], 0.0f);
    // ASSERT ends the test at the first column that fails to rise, rather than reporting every
    // column after it.
    for (int i = 1; i < 52; ++i) ASSERT_GT(row[i], row[i - 1]) << "column " << i;
  }
  for (const float* table : {shader::LR_EXPOSURE_LV, shader::LR_CONTRAST_LV}) {
    // Row 2 maps column i to level 5 × i, so it leaves every input unchanged; for example, column
    // 20 holds 100.
    for (int i = 0; i < 52; ++i) ASSERT_EQ(table[52 * 2 + i], float(5 * i));  // the zero row
  }
}

// LR_TONE_DT gives each of eight slider rows 60 floats: three 20-bin blocks for amounts 25, 50 and
// 100, at offsets 0, 20 and 40.
TEST(ToneTables, ShiftPeaksChromaRangesAndTheGivenRows) {
  // Amount-100 rows: the largest shift of each slider and direction at its bin.
  struct Peak {
    // which selects the 60-float row, shift is that row's peak value, and bin is the peak's index
    // within its 20-bin block.
    int which;
    float shift;
    int bin;
  };
  const Peak peaks[] = {{0, 0.0886f, 16}, {1, -0.1229f, 17}, {2, 0.1905f, 3}, {3, -0.1118f, 6},
                        {4, 0.1285f, 15}, {5, -0.0973f, 17}, {6, 0.0797f, 6}, {7, -0.1376f, 4}};
  for (const Peak& p : peaks) {
    SCOPED_TRACE("row " + std::to_string(p.which));
    // Points at the amount-100 block. For which 3, that is 180 + 40 = 220.
    const float* full = shader::LR_TONE_DT + 60 * p.which + 40;
    EXPECT_EQ(full[p.bin], p.shift);
    // The listed shift must be the largest in magnitude among all 20 bins of its block.
    for (int k = 0; k < 20; ++k) EXPECT_LE(std::fabs(full[k]), std::fabs(p.shift));
    // Amounts 25 and 50: the same shape, about a quarter and a half.
    EXPECT_NEAR(full[p.bin - 40], p.shift / 4, 0.0001f);
    EXPECT_NEAR(full[p.bin - 20], p.shift / 2, 0.0001f);
  }

  // LR_CHROMA is read in rows of 20 entries, so row r starts at 20 × r; the trailing notes give
  // each row's setting.
  const float* chroma = shader::LR_CHROMA;
  EXPECT_EQ(chroma[20 * 3 + 0], 0.896f);  // exposure +2
  EXPECT_EQ(chroma[20 * 3 + 2], 1.073f);
  EXPECT_EQ(chroma[20 * 3 + 19], 0.733f);
  EXPECT_EQ(chroma[20 * 22 + 0], 0.956f);  // whites +100
  EXPECT_EQ(chroma[20 * 22 + 7], 1.104f);
  EXPECT_EQ(chroma[20 * 22 + 19], 0.242f);
  EXPECT_EQ(chroma[20 * 31 + 0], 0.2f);  // blacks -100
  EXPECT_EQ(chroma[20 * 31 + 1], 0.2f);
  EXPECT_EQ(chroma[20 * 31 + 10], 1.667f);
  // The lowest and highest of a chroma row's 20 entries.
  struct Range {
    int row;
    float low, high;
  };
  for (const Range& r : {Range{32, 0.462f, 0.661f}, Range{33, 1.121f, 1.667f}, Range{22, 0.242f, 1.104f},
                         Range{31, 0.2f, 1.667f}}) {
    SCOPED_TRACE("chroma row " + std::to_string(r.row));
    // The starting values of 10 and 0 require every entry to lie between 0 and 10 for the minimum
    // and maximum to be correct.
    float low = 10, high = 0;
    for (int k = 0; k < 20; ++k) low = std::fmin(low, chroma[20 * r.row + k]), high = std::fmax(high, chroma[20 * r.row + k]);
    EXPECT_EQ(low, r.low);
    EXPECT_EQ(high, r.high);
  }

  // Spot values checked exactly. LR_SATURATION entries 60 and 79 (1.631 and 1.400) come back as
  // the vibrance factors in the last test.
  EXPECT_EQ(shader::LR_DEHAZE_DT[0], 0.0563f);
  EXPECT_EQ(shader::LR_DEHAZE_DT[19], 0.0152f);
  EXPECT_EQ(shader::LR_DEHAZE_DT[33], -0.0447f);
  EXPECT_EQ(shader::LR_SATURATION[0], 0.012f);
  EXPECT_EQ(shader::LR_SATURATION[60], 1.631f);
  EXPECT_EQ(shader::LR_SATURATION[79], 1.400f);
}

TEST(ToneResponse, ExposureFollowsTheMeasuredGreyResponse) {
  // Grey 100 at +1 stop must land on the table's exposure +1 entry at column 20, which is 151.0.
  // Grey 250 at −2 must land on row 0's column 50, which is 178.4. The tolerance is a twentieth of
  // a level.
  EXPECT_NEAR(linear_to_level(shader::apply_linear_exposure(grey_level(100), 1.0f).x), 151.0f, 0.05f);
  EXPECT_NEAR(linear_to_level(shader::apply_linear_exposure(grey_level(250), -2.0f).x), 178.4f, 0.05f);
  // A channel at 1 passes the curve: only the chroma factor acts, and on a grey it does nothing.
  EXPECT_EQ(shader::apply_linear_exposure(vec3(1.0f), -2.0f).x, 1.0f);
  // lr_curve_channel returns inputs of 1 and above untouched, whatever its other arguments: here
  // 1.5 at amount 0 and 1.0 at amount 4.
  EXPECT_EQ(shader::lr_curve_channel(1.5f, 0, 0.0f), 1.5f);
  EXPECT_EQ(shader::lr_curve_channel(1.0f, 1, 4.0f), 1.0f);
  // Past two stops: the +2 response, then plain gain.
  for (float level : {30.0f, 100.0f, 180.0f}) {
    SCOPED_TRACE(level);
    // A non-grey colour (the level, 0.8 × level and 0.5 × level), so both the curve and the chroma
    // factor are exercised.
    const vec3 c = vec3(level_to_linear(level), level_to_linear(level * 0.8f), level_to_linear(level * 0.5f));
    const vec3 two = shader::apply_linear_exposure(c, 2.0f);
    const vec3 three = shader::apply_linear_exposure(c, 3.0f);
    // One more stop past +2 must double every channel: the +3 result is exactly 2 × the +2 result,
    // within float ULPs.
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(three[k], 2.0f * two[k]);
  }
  // Zero exposure must be an exact identity, even for a negative channel and one above 1.
  const vec3 c(0.3f, -0.01f, 2.0f);
  const vec3 same = shader::apply_linear_exposure(c, 0.0f);
  EXPECT_TRUE(same.x == c.x && same.y == c.y && same.z == c.z);
}

TEST(ToneResponse, ContrastFollowsTheMeasuredGreyResponse) {
  // Contrast 100 is expected to select the +100 row: level 100 gives 71.2 and level 200 gives
  // 217.2 (columns 20 and 40).
  const GlobalAdjustments g = adjustments_from_json({{"contrast", 100}}, false);
  auto contrast = [&](float level) {
    return linear_to_level(shader::apply_tonal_adjustments(grey_level(level), g.contrast, 0, 0, 0).x);
  };
  EXPECT_NEAR(contrast(100), 71.2f, 0.05f);
  EXPECT_NEAR(contrast(200), 217.2f, 0.05f);
  const vec3 c(0.2f, 0.5f, 0.9f);
  // With every tonal argument at zero, the colour must come back bit-for-bit unchanged.
  const vec3 same = shader::apply_tonal_adjustments(c, 0, 0, 0, 0);
  EXPECT_TRUE(same.x == c.x && same.y == c.y && same.z == c.z);
}

TEST(ToneResponse, ToneSliderAmountsReadTheirRowsAndScaleBelowTwentyFive) {
  const GlobalAdjustments g = adjustments_from_json({{"whites", 50}}, false);
  // The mapping divides whites by 30, so 50 becomes 1.6666666, and 30 × that reads amount 50
  // below.
  EXPECT_FLOAT_EQ(g.whites, 1.6666666f);
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE("bin " + std::to_string(k));
    // The centre of bin k: k = 0 gives 0.025, and k = 19 gives 0.975.
    const float t = (float(k) + 0.5f) / 20.0f;
    // Whites are row pair 4; 30 x 1.6666666 reads the amount-50 row.
    EXPECT_NEAR(shader::lr_tone_dt(4, 30.0f * g.whites, t), shader::LR_TONE_DT[60 * 4 + 20 + k], 1e-6f);
    for (int which : {0, 3, 7}) {
      const float at25 = shader::lr_tone_dt(which, 25.0f, t);
      // Amounts under 25 scale the amount-25 curve linearly: 10 gives 0.4 × the amount-25 shift.
      EXPECT_NEAR(shader::lr_tone_dt(which, 10.0f, t), 0.4f * at25, 1e-7f);
      EXPECT_EQ(shader::lr_tone_dt(which, 0.0f, t), 0.0f);
      // Amounts past 100 are held at the amount-100 row, so 250 reads exactly the same as 100.
      EXPECT_EQ(shader::lr_tone_dt(which, 250.0f, t), shader::lr_tone_dt(which, 100.0f, t));
    }
  }
  // Shadows +100 lift a dark grey, blacks -100 sink it; highlights -100 pull a light one down.
  EXPECT_GT(shader::apply_tonal_adjustments(grey_level(40), 0, 100.0f / 120, 0, 0).x, level_to_linear(40));
  EXPECT_LT(shader::apply_tonal_adjustments(grey_level(40), 0, 0, 0, -100.0f / 40).x, level_to_linear(40));
  EXPECT_LT(shader::apply_highlights_adjustment(grey_level(220), -100.0f / 120).x, level_to_linear(220));
}

// The shift of perceptual luminance a grey receives.
float grey_shift(vec3 developed, float level) {
  // Both terms are the red channel raised to about 1/2.2, so the result is the change in that
  // perceptual value caused by the develop.
  return std::pow(developed.x, 1.0f / 2.2f) - std::pow(level_to_linear(level), 0.4545f);
}

TEST(ToneResponse, DehazeDoublesTheMeasuredRowsAtOneHundredAndHoldsThere) {
  // Dehaze amounts are passed divided by 750, so 50 becomes about 0.0667.
  for (float level : {20.0f, 90.0f, 200.0f}) {
    SCOPED_TRACE(level);
    for (float sign : {1.0f, -1.0f}) {
      const float at50 = grey_shift(shader::apply_dehaze(grey_level(level), sign * 50.0f / 750), level);
      const float at100 = grey_shift(shader::apply_dehaze(grey_level(level), sign * 100.0f / 750), level);
      // The shift at 100 must be twice the shift at 50, to within 2e-4, at three grey levels and
      // for both signs.
      EXPECT_NEAR(at100, 2.0f * at50, 2e-4f);
      // Amounts past 100 are held: 150 must give exactly the 100 result.
      EXPECT_EQ(shader::apply_dehaze(grey_level(level), sign * 150.0f / 750).x,
                shader::apply_dehaze(grey_level(level), sign * 100.0f / 750).x);
      // The sign of the amount decides the direction: a positive amount gives a negative shift,
      // and a negative amount a positive one.
      EXPECT_EQ(sign > 0, at50 < 0) << "positive dehaze darkens";
    }
  }
  // Positive dehaze adds colour.
  const vec3 c(0.3f, 0.2f, 0.1f);
  const vec3 hazy = shader::apply_dehaze(c, 50.0f / 750);
  // The red-blue spread measured against green must grow, so the colour moves away from grey.
  EXPECT_GT((hazy.x - hazy.z) / hazy.y, (c.x - c.z) / c.y);
}

TEST(ToneResponse, BrightnessLiftsMidGreyAndStaysContinuousAcrossItsBands) {
  // With an exposure argument of 1.25, mid grey 0.18 must rise but stay below 1.
  const float lifted = shader::apply_filmic_exposure(vec3(0.18f), 1.25f).x;
  EXPECT_GT(lifted, 0.18f);
  EXPECT_LT(lifted, 1.0f);
  // The two inputs sit 0.0002 apart around 1.06; their outputs must be within 0.002, so there is
  // no jump there.
  const float below = shader::apply_filmic_exposure(vec3(1.0599f), 1.25f).x;
  const float above = shader::apply_filmic_exposure(vec3(1.0601f), 1.25f).x;
  EXPECT_NEAR(below, above, 0.002f);
  const float second_band = shader::apply_filmic_exposure(vec3(1.5f), 1.25f).x;
  EXPECT_GT(second_band, above);
  // The bound is 2.12 × 2^0.0625, about 2.214.
  EXPECT_LT(second_band, 2.12f * std::exp2(0.05f * 1.25f));
  // A near-zero input must come back exactly unchanged.
  EXPECT_EQ(shader::apply_filmic_exposure(vec3(0.000001f), 1.25f).x, 0.000001f);
}

// The factor on a channel's distance from grey in the gamma-2.2 space.
float chroma_factor(vec3 before, vec3 after) {
  // g is the perceptual luma of the input. The result is the ratio of the red channel's distance
  // from g after the develop to its distance before; doubling that distance gives 2. A pure grey
  // would divide by zero.
  const float g = std::pow(shader::get_luma(before), 1.0f / 2.2f);
  return (std::pow(after.x, 1.0f / 2.2f) - g) / (std::pow(before.x, 1.0f / 2.2f) - g);
}

TEST(ToneResponse, VibranceFollowsThePixelsOwnSaturation) {
  // Raises each channel to 2.2, undoing the 1/2.2 used by chroma_factor.
  const auto from_perceptual = [](float r, float g, float b) {
    return vec3(std::pow(r, 2.2f), std::pow(g, 2.2f), std::pow(b, 2.2f));
  };
  // Red is set slightly off grey so that chroma_factor's denominator is not zero. This pixel falls
  // in the first bin, which gives 1.631.
  const vec3 near_grey = from_perceptual(0.505f, 0.5f, 0.5f);
  EXPECT_NEAR(chroma_factor(near_grey, shader::apply_creative_color(near_grey, 0, 1.0f)), 1.631f, 0.002f);
  // Saturation 0.95 lies halfway between bins 18 and 19.
  const vec3 vivid = from_perceptual(0.8f, 0.04f, 0.04f);
  // The expected factor is the mean of the two bins' values: for vibrance 1 and for vibrance −0.5.
  EXPECT_NEAR(chroma_factor(vivid, shader::apply_creative_color(vivid, 0, 1.0f)), (1.577f + 1.400f) / 2, 0.002f);
  EXPECT_NEAR(chroma_factor(vivid, shader::apply_creative_color(vivid, 0, -0.5f)), (0.448f + 0.424f) / 2, 0.002f);
  // Saturation -1 is grey.
  const vec3 grey = shader::apply_creative_color(vec3(0.6f, 0.2f, 0.1f), -1.0f, 0);
  EXPECT_FLOAT_EQ(grey.x, grey.z);
}

}  // namespace
}  // namespace lumvane::manual_edit::gpu

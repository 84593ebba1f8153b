// Develop settings to the shader's record: the unit conversions, defaults,
// type rules, section visibility, curves and the AgX matrices.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "manual_edit/develop_settings.h"
#include "manual_edit/gpu/adjustments_from_json.h"

namespace lumvane::manual_edit::gpu {
namespace {

using nlohmann::json;

// Checks adjustments_from_json, which maps a develop-settings JSON value to the GPU record
// GlobalAdjustments, and develop_record, which wraps that in AllAdjustments. Each test feeds small
// JSON values and reads single fields: defaults for missing keys, scaling of slider values, strict
// type and value rules, sections hidden through sectionVisibility, curve, HSL and grading data,
// and the fixed AgX matrices copied into every record. The boolean argument reaches the record as
// is_raw_image.
TEST(AdjustmentsFromJson, AnEmptyObjectGivesTheDefaults) {
  const GlobalAdjustments g = adjustments_from_json(json::object(), false);
  EXPECT_EQ(g.exposure, 0);
  EXPECT_EQ(g.contrast, 0);
  EXPECT_EQ(g.vignette_midpoint, 0.5f);
  EXPECT_EQ(g.vignette_feather, 0.5f);
  EXPECT_EQ(g.grain_size, 0.5f);
  EXPECT_EQ(g.grain_roughness, 0.5f);
  EXPECT_EQ(g.sharpness_threshold, 0.15f);
  EXPECT_EQ(g.lut_intensity, 1.0f);
  EXPECT_EQ(g.color_grading_blending, 0.5f);
  for (const auto* count : {&g.luma_curve_count, &g.red_curve_count, &g.green_curve_count, &g.blue_curve_count}) {
    EXPECT_EQ(*count, 2u);
  }
  EXPECT_EQ(g.red_curve[1].x, 255);
  EXPECT_EQ(g.red_curve[1].y, 255);
  EXPECT_EQ(g.tonemapper_mode, 0u);
  EXPECT_EQ(g.has_lut, 0u);
  EXPECT_EQ(g.show_clipping, 0u);
  EXPECT_EQ(g.is_raw_image, 0u);
  EXPECT_EQ(adjustments_from_json(json::array(), true).is_raw_image, 1u);  // not an object: no keys
}

TEST(AdjustmentsFromJson, ConvertsEachValueAsTheTableSays) {
  struct Case {
    const char* name;
    json settings;
    float GlobalAdjustments::*field;
    float want;
  };
  // Expected values read as fixed scales: contrast 100 gives 1.0, whites 100 gives 3.3333333 (a
  // thirtieth), dehaze 100 gives 0.13333334 (a seven-hundred-fiftieth), temperature 100 gives 4.0
  // and sharpness 50 gives 1.0, while exposure passes through in stops. A number written as text
  // is not taken as a number and leaves the field's default.
  const Case cases[] = {
      {"contrast 100", {{"contrast", 100}}, &GlobalAdjustments::contrast, 1.0f},
      {"whites 100", {{"whites", 100}}, &GlobalAdjustments::whites, 3.3333333f},
      {"dehaze 100", {{"dehaze", 100}}, &GlobalAdjustments::dehaze, 0.13333334f},
      {"brightness 1", {{"brightness", 1}}, &GlobalAdjustments::brightness, 1.25f},
      {"temperature 100", {{"temperature", 100}}, &GlobalAdjustments::temperature, 4.0f},
      {"exposure in stops", {{"exposure", 1.5}}, &GlobalAdjustments::exposure, 1.5f},
      {"an unsigned integer", {{"sharpness", 50u}}, &GlobalAdjustments::sharpness, 1.0f},
      {"\"50\" as text takes the default", {{"contrast", "50"}}, &GlobalAdjustments::contrast, 0.0f},
      {"a string midpoint takes 50", {{"vignetteMidpoint", "x"}}, &GlobalAdjustments::vignette_midpoint, 0.5f},
      {"details off", {{"sharpness", 100}, {"sectionVisibility", {{"details", false}}}},
       &GlobalAdjustments::sharpness, 0.0f},
      {"details off: threshold 0.15", {{"sharpnessThreshold", 90}, {"sectionVisibility", {{"details", false}}}},
       &GlobalAdjustments::sharpness_threshold, 0.15f},
      {"details 0 is not false", {{"sharpness", 100}, {"sectionVisibility", {{"details", 0}}}},
       &GlobalAdjustments::sharpness, 2.0f},
      {"effects off: feather 0.5", {{"vignetteFeather", 10}, {"sectionVisibility", {{"effects", false}}}},
       &GlobalAdjustments::vignette_feather, 0.5f},
      {"basic off", {{"exposure", 2}, {"sectionVisibility", {{"basic", false}}}}, &GlobalAdjustments::exposure, 0.0f},
      {"colour off: blending 0.5", {{"colorGrading", {{"blending", 10}}}, {"sectionVisibility", {{"color", false}}}},
       &GlobalAdjustments::color_grading_blending, 0.5f},
      {"centré", {{"centré", 250}}, &GlobalAdjustments::centre, 1.0f},
  };
  // Hidden sections give their fields the defaults, not zero: threshold 0.15, feather and blending
  // 0.5. Only the JSON value false hides a section, so details 0 leaves sharpness 100 at 2.0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_FLOAT_EQ allows a few units in the last place, so 3.3333333 matches the float nearest
    // 100/30.
    EXPECT_FLOAT_EQ(adjustments_from_json(c.settings, false).*c.field, c.want);
  }
}

TEST(AdjustmentsFromJson, FlagsAreSetOnlyByTheirExactValues) {
  struct Case {
    const char* name;
    json settings;
    std::uint32_t GlobalAdjustments::*field;
    std::uint32_t want;
  };
  // Matches are exact: the mapper string must be lower-case agx with nothing around it, and
  // showClipping must be the boolean true, not 1.
  const Case cases[] = {
      {"agx", {{"toneMapper", "agx"}}, &GlobalAdjustments::tonemapper_mode, 1},
      {"AgX", {{"toneMapper", "AgX"}}, &GlobalAdjustments::tonemapper_mode, 0},
      {"agx with a space", {{"toneMapper", "agx "}}, &GlobalAdjustments::tonemapper_mode, 0},
      {"clipping true", {{"showClipping", true}}, &GlobalAdjustments::show_clipping, 1},
      {"clipping 1", {{"showClipping", 1}}, &GlobalAdjustments::show_clipping, 0},
      // No table is ever loaded, and the named file is never opened.
      {"a LUT path", {{"lutPath", "/tmp/look.cube"}}, &GlobalAdjustments::has_lut, 0},
      {"an empty LUT path", {{"lutPath", ""}}, &GlobalAdjustments::has_lut, 0},
      {"scene referred", {{"lutIsSceneReferred", true}}, &GlobalAdjustments::lut_is_scene_referred, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adjustments_from_json(c.settings, false).*c.field, c.want);
  }
}

TEST(AdjustmentsFromJson, CurvesBandsAndWheels) {
  json points = json::array();
  // Eighteen points, (0, 1) to (170, 171), two more than the record keeps.
  for (int i = 0; i < 18; ++i) points.push_back({{"x", i * 10}, {"y", i * 10 + 1}});
  const json settings = {
      {"curves", {{"red", json::array()}, {"green", points}, {"blue", 7}, {"luma", {{{"x", 1}}, {{"x", 2}, {"y", 3}}}}}},
      {"hsl", {{"reds", {{"hue", 100}}}, {"magentas", {{"saturation", 50}, {"luminance", -20}}}}},
      {"colorGrading", {{"shadows", {{"saturation", 100}, {"hue", 40}}}, {"midtones", nullptr}}},
      {"colorCalibration", {{"redSaturation", 60}, {"blueHue", 200}}}};
  const GlobalAdjustments g = adjustments_from_json(settings, false);
  EXPECT_EQ(g.red_curve_count, 0u);  // [] is an empty curve
  EXPECT_EQ(g.green_curve_count, 16u);  // at most the 16 points the shader reads
  EXPECT_EQ(g.green_curve[15].x, 150);
  EXPECT_EQ(g.green_curve[15].y, 151);
  EXPECT_EQ(g.blue_curve_count, 0u);  // not an array
  EXPECT_EQ(g.luma_curve_count, 2u);
  EXPECT_EQ(g.luma_curve[0].x, 0);  // without a y: stays (0, 0)
  EXPECT_EQ(g.luma_curve[1].y, 3);
  // Hue 100 gives 30 and saturation 50 gives 0.5; reds land at index 0 and magentas at index 7.
  EXPECT_FLOAT_EQ(g.hsl[0].hue, 30);
  EXPECT_FLOAT_EQ(g.hsl[7].saturation, 0.5f);
  EXPECT_FLOAT_EQ(g.hsl[7].luminance, -0.2f);
  // Grading saturation 100 gives 0.2 while hue passes through; a null midtones entry leaves that
  // wheel at zero.
  EXPECT_FLOAT_EQ(g.color_grading_shadows.saturation, 0.2f);
  EXPECT_FLOAT_EQ(g.color_grading_shadows.hue, 40);
  EXPECT_EQ(g.color_grading_midtones.saturation, 0);
  EXPECT_FLOAT_EQ(g.color_calibration.red_saturation, 0.5f);
  EXPECT_FLOAT_EQ(g.color_calibration.blue_hue, 0.5f);

  const GlobalAdjustments off =
      adjustments_from_json({{"curves", {{"luma", points}}}, {"sectionVisibility", {{"curves", false}}}}, false);
  EXPECT_EQ(off.luma_curve_count, 0u);
  EXPECT_EQ(off.red_curve_count, 0u);
}

TEST(AdjustmentsFromJson, AgxMatricesToFourDecimals) {
  const float pipe_to_rendering[3][3] = {
      {0.5682f, 0.3731f, 0.0586f}, {0.1281f, 0.7783f, 0.0936f}, {0.0735f, 0.1621f, 0.7644f}};
  const float rendering_to_pipe[3][3] = {
      {1.9404f, -0.8296f, -0.1108f}, {-0.2760f, 1.3067f, -0.0307f}, {-0.1439f, -0.2248f, 1.3687f}};
  // The pair the record copies in; values are compared to four decimals with a tolerance of
  // 0.00005.
  const auto& [to_rendering, to_pipe] = agx_matrices();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(to_rendering.at(r, c), pipe_to_rendering[r][c], 0.00005f) << r << "," << c;
      EXPECT_NEAR(to_pipe.at(r, c), rendering_to_pipe[r][c], 0.00005f) << r << "," << c;
    }
  }
  // Index c * 4 + 3 is the fourth slot of each group of four, which must stay zero.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(to_rendering.m[c * 4 + 3], 0.0f);  // column padding
  const GlobalAdjustments g = adjustments_from_json(json::object(), false);
  // Even an empty settings object carries the same matrix that agx_matrices returns.
  EXPECT_EQ(g.agx_pipe_to_rendering_matrix.m, to_rendering.m);
}

TEST(AdjustmentsFromJson, TheWholeRecordCarriesOnlyTheGlobalPart) {
  // develop_record builds the whole shader record from the settings; the checks show the global
  // part picked up is_raw, every mask slot down to index 31 stays empty, with one atlas column and
  // no tile offset.
  const auto record = std::make_unique<AllAdjustments>(develop_record(default_adjustments(), true));
  EXPECT_EQ(record->global.is_raw_image, 1u);
  EXPECT_EQ(record->mask_count, 0u);
  EXPECT_EQ(record->tile_offset_x, 0u);
  EXPECT_EQ(record->tile_offset_y, 0u);
  EXPECT_EQ(record->mask_atlas_cols, 1u);
  EXPECT_EQ(record->mask_adjustments[31].exposure, 0);
}

}  // namespace
}  // namespace lumvane::manual_edit::gpu

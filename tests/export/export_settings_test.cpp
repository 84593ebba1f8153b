/*
 * Checks the export size rules: how export_target_dimensions fits a source to the dimension mode,
 * edge and unit, and how export_decode_budget turns the same settings and a crop factor into a
 * decode edge capped at 16384. It then reads settings from JSON in both the keyed object form and
 * the six-value array form, checks the exact texts the reader gives for bad input, and checks
 * which image types are refused.
 */
#include "export/export_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json_reader.h"

namespace lumvane::exporting {
namespace {

using nlohmann::json;

// Builds settings for one size case. Unless given, the edge is long and the size is 0 pixels,
// which the custom cases show falls back to the full size.
ExportSettingsDto settings(DimensionMode mode, EdgeMode edge = EdgeMode::kLong, double value = 0,
                           SizeUnit unit = SizeUnit::kPixels) {
  ExportSettingsDto s;
  s.dimension_mode = mode;
  s.edge_mode = edge;
  s.size_value = value;
  s.size_unit = unit;
  s.quality = 80;
  return s;
}

TEST(ExportSettings, TargetSizeAndDecodeBudgetFollowTheSizeRules) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ExportSettingsDto settings;
    std::uint32_t w, h;
    std::uint32_t want_w, want_h;
    std::uint32_t want_budget;
  };
  // Small fits the long edge to 2048, so 6000x4000 gives 2048x1365 (4000 x 2048 / 6000 = 1365.3);
  // on the short edge the long side becomes 3072. The units match 300 pixels per inch: 2 in gives
  // a 600 px long edge, and 10 cm gives 1181.1 px on the short edge with 1772 on the long one. The
  // short-edge budget of 4724 is four times 1181.1.
  const Case cases[] = {
      {"small", settings(DimensionMode::kSmall), 6000, 4000, 2048, 1365, 2048},
      {"small never enlarges", settings(DimensionMode::kSmall), 1600, 1200, 1600, 1200, 2048},
      {"small short edge", settings(DimensionMode::kSmall, EdgeMode::kShort), 6000, 4000, 3072, 2048, 2048},
      {"full", settings(DimensionMode::kFull), 6000, 4000, 6000, 4000, 16384},
      {"10 cm short", settings(DimensionMode::kCustom, EdgeMode::kShort, 10, SizeUnit::kCm), 6000, 4000, 1772, 1181,
       4724},
      {"2 inches long", settings(DimensionMode::kCustom, EdgeMode::kLong, 2, SizeUnit::kInches), 6000, 4000, 600, 400,
       600},
      {"custom 0", settings(DimensionMode::kCustom, EdgeMode::kLong, 0), 6000, 4000, 6000, 4000, 16384},
      {"custom -1", settings(DimensionMode::kCustom, EdgeMode::kLong, -1), 6000, 4000, 6000, 4000, 16384},
      {"custom infinite", settings(DimensionMode::kCustom, EdgeMode::kLong, inf), 6000, 4000, 6000, 4000, 16384},
      {"custom NaN", settings(DimensionMode::kCustom, EdgeMode::kLong, nan), 6000, 4000, 6000, 4000, 16384},
      {"custom 20000 long", settings(DimensionMode::kCustom, EdgeMode::kLong, 20000), 6000, 4000, 6000, 4000, 16384},
      {"custom tiny", settings(DimensionMode::kCustom, EdgeMode::kLong, 0.2), 6000, 4000, 1, 1, 1},
      {"custom huge short", settings(DimensionMode::kCustom, EdgeMode::kShort, 2e9), 60, 40, 60, 40, 16384},
      {"zero side", settings(DimensionMode::kSmall), 0, 4000, 0, 4000, 2048},
  };
  // Zero, negative, infinite and NaN custom values fall back to full size with the 16384 budget.
  // Sizes larger than the source never enlarge it, 0.2 px still leaves 1x1, and a zero side passes
  // unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [w, h] = export_target_dimensions(c.w, c.h, c.settings);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    EXPECT_EQ(export_decode_budget(c.settings, 1.0), c.want_budget);
  }
}

// The budget is multiplied by the crop factor and rounded up: 2048 x 1.5001 = 3072.2 gives 3073. A
// factor of 16 stops at 16384, and a NaN factor leaves the small budget at 2048.
TEST(ExportSettings, CropFactorWidensTheBudgetUpToTheCap) {
  EXPECT_EQ(export_decode_budget(settings(DimensionMode::kSmall), 2.0), 4096u);
  EXPECT_EQ(export_decode_budget(settings(DimensionMode::kSmall), 1.5001), 3073u);
  EXPECT_EQ(export_decode_budget(settings(DimensionMode::kSmall), 16.0), 16384u);
  EXPECT_EQ(export_decode_budget(settings(DimensionMode::kFull), 16.0), 16384u);
  EXPECT_EQ(export_decode_budget(settings(DimensionMode::kSmall), std::nan("")), 2048u);
}

// Unknown keys such as "extra" are ignored, and quality takes the full byte range up to 255. The
// array form gives the same fields by position: type, dimension mode, edge, size value, unit,
// quality.
TEST(ExportSettings, ReadsTheObjectAndTheSixValueArray) {
  const ExportSettingsDto object = read_export_settings(json::parse(
      R"({"imageType":"original-settings","dimensionMode":"custom","edgeMode":"short","sizeValue":12,)"
      R"("sizeUnit":"cm","quality":255,"extra":true})"));
  EXPECT_EQ(object.image_type, ExportImageType::kOriginalSettings);
  EXPECT_EQ(object.dimension_mode, DimensionMode::kCustom);
  EXPECT_EQ(object.edge_mode, EdgeMode::kShort);
  EXPECT_EQ(object.size_value, 12.0);
  EXPECT_EQ(object.size_unit, SizeUnit::kCm);
  EXPECT_EQ(object.quality, 255);

  const ExportSettingsDto array = read_export_settings(json::parse(R"(["jpg","small","long",0,"pixels",80])"));
  EXPECT_EQ(array.image_type, ExportImageType::kJpg);
  EXPECT_EQ(array.dimension_mode, DimensionMode::kSmall);
  EXPECT_EQ(array.quality, 80);
}

// Each bad input must give the reader's message word for word. An unknown variant lists the
// accepted names, quality must be a whole number from 0 to 255, every field is required, and an
// array needs exactly six values.
TEST(ExportSettings, RefusesWithTheReadersTexts) {
  const std::string good = R"("dimensionMode":"small","edgeMode":"long","sizeValue":0,"sizeUnit":"pixels")";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"jpeg", R"({"imageType":"jpeg",)" + good + R"(,"quality":80})",
       "unknown variant `jpeg`, expected one of `jpg`, `tif`, `png`, `jxl`, `avif`, `dng`, `original-settings`, "
       "`original`"},
      {"edge", R"({"imageType":"jpg","dimensionMode":"small","edgeMode":"wide","sizeValue":0,"sizeUnit":"pixels",)"
               R"("quality":80})",
       "unknown variant `wide`, expected `long` or `short`"},
      {"quality 80.5", R"({"imageType":"jpg",)" + good + R"(,"quality":80.5})",
       "invalid type: floating point `80.5`, expected u8"},
      {"quality 300", R"({"imageType":"jpg",)" + good + R"(,"quality":300})", "invalid value: integer `300`, expected u8"},
      {"missing", R"({"imageType":"jpg",)" + good + "}", "missing field `quality`"},
      {"five values", R"(["jpg","small","long",0,"pixels"])",
       "invalid length 5, expected struct ExportSettingsDto with 6 elements"},
      {"text", R"("jpg")", "invalid type: string \"jpg\", expected struct ExportSettingsDto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = export_settings_from_json(json::parse(c.text));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.message(), c.want);
  }
}

// Jxl, Avif, Dng and OriginalSettings are refused, and the other four are allowed. The message
// spells each type as its enumerator name without the k.
TEST(ExportSettings, RefusedTypesNameThemselves) {
  EXPECT_EQ(export_format_unavailable_error(ExportImageType::kAvif).message, "Export format Avif is not available yet");
  EXPECT_EQ(export_format_unavailable_error(ExportImageType::kOriginalSettings).message,
            "Export format OriginalSettings is not available yet");
  for (ExportImageType t : {ExportImageType::kJpg, ExportImageType::kTif, ExportImageType::kPng,
                            ExportImageType::kOriginal}) {
    EXPECT_FALSE(is_refused_export_type(t));
  }
  for (ExportImageType t : {ExportImageType::kJxl, ExportImageType::kAvif, ExportImageType::kDng,
                            ExportImageType::kOriginalSettings}) {
    EXPECT_TRUE(is_refused_export_type(t));
  }
}

}  // namespace
}  // namespace lumvane::exporting

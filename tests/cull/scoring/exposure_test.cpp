/*
 * Checks the exposure scoring API with table-driven cases. assess_exposure turns a level and
 * optional exposure, black and white scores into a verdict and echoes its inputs;
 * exposure_config_json writes the stored config; parse_exposure_sensitivity reads a level word.
 * The tables pin each level's cut points and clip ratio, including exact-boundary and
 * missing-score cases.
 */
#include "cull/scoring/exposure.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumvane::cull {
namespace {

// Short aliases that keep the case tables to one row each.
constexpr auto kLow = ExposureSensitivity::Low;
constexpr auto kBalanced = ExposureSensitivity::Balanced;
constexpr auto kAggressive = ExposureSensitivity::Aggressive;
constexpr auto kNone = ExposureVerdict::None;
constexpr auto kUnder = ExposureVerdict::Under;
constexpr auto kOver = ExposureVerdict::Over;

TEST(ExposureVerdict, FollowsTheLevelsThresholdsWithAndWithoutAnExposureScore) {
  struct Case {
    const char* name;
    ExposureSensitivity level;
    std::optional<double> exposure;
    std::optional<double> black;
    std::optional<double> white;
    ExposureVerdict want;
  };
  // The balanced rows pin its cuts at 0.72 and 0.15, and the "exactly" row shows that both
  // comparisons are inclusive. An under verdict needs the black score, and over wins when both
  // sides clip. With no exposure score, one side must reach twice the clip ratio and the other
  // must stay below it: for low, white 0.49 gives none and 0.5 gives over.
  const Case cases[] = {
      {"balanced bright and clipped white", kBalanced, 0.75, 0.0, 0.2, kOver},
      {"balanced bright, little white", kBalanced, 0.75, 0.0, 0.1, kNone},
      {"balanced dark and clipped black", kBalanced, 0.25, 0.2, 0.0, kUnder},
      {"balanced at both cuts exactly", kBalanced, 0.72, 0.0, 0.15, kOver},
      {"balanced dark, black missing", kBalanced, 0.25, std::nullopt, std::nullopt, kNone},
      {"over wins when both clip", kBalanced, 0.8, 0.5, 0.5, kOver},
      {"low at its cuts", kLow, 0.8, 0.0, 0.25, kOver},
      {"low: balanced's over is none", kLow, 0.75, 0.0, 0.2, kNone},
      {"low under", kLow, 0.2, 0.25, 0.0, kUnder},
      {"aggressive at its cuts", kAggressive, 0.65, 0.0, 0.08, kOver},
      {"aggressive under", kAggressive, 0.35, 0.08, 0.0, kUnder},
      {"aggressive mid exposure", kAggressive, 0.5, 0.5, 0.5, kNone},
      {"balanced no score, white only", kBalanced, std::nullopt, 0.1, 0.5, kOver},
      {"balanced no score, black only", kBalanced, std::nullopt, 0.5, 0.1, kUnder},
      {"balanced no score, both high", kBalanced, std::nullopt, 0.5, 0.5, kNone},
      {"balanced no score, white at twice the clip", kBalanced, std::nullopt, std::nullopt, 0.3, kOver},
      {"balanced no score, nothing known", kBalanced, std::nullopt, std::nullopt, std::nullopt, kNone},
      {"low no score, just under twice the clip", kLow, std::nullopt, 0.0, 0.49, kNone},
      {"low no score, white at twice the clip", kLow, std::nullopt, 0.0, 0.5, kOver},
      {"aggressive no score, black at twice the clip", kAggressive, std::nullopt, 0.16, 0.1, kUnder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The assessment carries back its level and all three inputs unchanged, including absent ones.
    ExposureAssessment a = assess_exposure(c.level, c.exposure, c.black, c.white);
    EXPECT_EQ(a.verdict, c.want);
    EXPECT_EQ(a.sensitivity, c.level);
    EXPECT_EQ(a.exposure_score, c.exposure);
    EXPECT_EQ(a.black_score, c.black);
    EXPECT_EQ(a.white_score, c.white);
  }
}

TEST(ExposureConfig, IsStoredAsCompactTextWithItsKeysInOrder) {
  struct Case {
    const char* name;
    std::optional<ExposureSensitivity> level;
    const char* want;
  };
  // Keys come out in alphabetical order and without spaces. With no level, only the enable flag is
  // written.
  const Case cases[] = {
      {"off", std::nullopt, R"({"enableExposureAnalysis":false})"},
      {"low", kLow,
       R"({"clipRatio":0.25,"enableExposureAnalysis":true,"exposureSensitivity":"low","overCut":0.8,"underCut":0.2})"},
      {"balanced", kBalanced,
       R"({"clipRatio":0.15,"enableExposureAnalysis":true,"exposureSensitivity":"balanced","overCut":0.72,)"
       R"("underCut":0.28})"},
      {"aggressive", kAggressive,
       R"({"clipRatio":0.08,"enableExposureAnalysis":true,"exposureSensitivity":"aggressive","overCut":0.65,)"
       R"("underCut":0.35})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exposure_config_json(c.level).dump(), c.want);
  }
}

TEST(ExposureSensitivity, WordsParseTrimmedAndCaseBlindElseBalanced) {
  struct Case {
    const char* text;
    ExposureSensitivity want;
  };
  // Surrounding whitespace is trimmed and case is ignored; an empty string, an unknown word or a
  // space inside a word all fall back to balanced.
  const Case cases[] = {{"low", kLow},           {" LOW\t", kLow},      {"Aggressive", kAggressive},
                        {"balanced", kBalanced}, {"", kBalanced},       {"extreme", kBalanced},
                        {"lo w", kBalanced}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_exposure_sensitivity(c.text), c.want);
  }
  // Also pins the aggressive penalty and the word that level is written as.
  EXPECT_EQ(exposure_thresholds(kAggressive).penalty, 0.55);
  EXPECT_EQ(exposure_sensitivity_word(kAggressive), "aggressive");
}

}  // namespace
}  // namespace lumvane::cull

/*
 * Checks decide_cull_label, which turns one photo's sharpness, group rank, flags, type and
 * optional exposure assessment into a label, reason, confidence band and scores JSON. The tests
 * cover the sharpness cut points, the order in which rules win, the strict exposure test used for
 * low-ranked frames, and the exact byte form of the scores JSON from build_cull_scores_json.
 */
#include "cull/scoring/policy.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace lumvane::cull {
namespace {

// Probes just below and exactly at 35, 40, 55 and 80, so each cut point's inclusive side is
// checked.
constexpr std::array<double, 8> kSharpness = {34.99, 35, 39.9, 40, 54.99, 55, 79.99, 80};

// The label and band that belong to each reason.
std::pair<std::string, std::string> label_and_band(const std::string& reason) {
  // at() throws on an unknown reason, which fails the test instead of yielding an empty
  // expectation.
  static const std::map<std::string, std::pair<std::string, std::string>> kByReason = {
      {"corrupted", {"rejected", "high"}},
      {"closed_eyes_in_top_group", {"review", "medium"}},
      {"exposure_issue_in_top_group", {"review", "medium"}},
      {"blur_low_rank", {"rejected", "medium"}},
      {"exposure_low_rank", {"rejected", "medium"}},
      {"top_of_group", {"selected", "high"}},
      {"low_quality", {"rejected", "medium"}},
      {"best_available_or_borderline", {"review", "low"}},
  };
  return kByReason.at(reason);
}

// Balanced level, clearly over-exposed, failing the strict test as well.
ExposureAssessment over_exposed() { return assess_exposure(ExposureSensitivity::Balanced, 0.9, 0.0, 0.3); }

TEST(CullPolicy, SharpnessBoundariesByRankAndFlags) {
  const char* low = "low_quality";
  const char* best = "best_available_or_borderline";
  const char* top = "top_of_group";
  const char* blur = "blur_low_rank";
  const char* eyes = "closed_eyes_in_top_group";
  const char* expo_top = "exposure_issue_in_top_group";
  const char* expo_low = "exposure_low_rank";
  struct Case {
    const char* name;
    std::int32_t rank;
    bool blurry;
    bool closed_eyes;
    bool exposure_issue;
    std::array<const char*, 8> want;  // one per kSharpness
  };
  // Below 35 is always low quality unless a low-ranked frame is blurry or has an exposure issue;
  // those take over below 40. A top frame is selected from 55 up, and blur never demotes it.
  // Closed eyes and exposure issues send it to review only at 80.
  const Case cases[] = {
      {"top, no flags", 1, false, false, false, {low, best, best, best, best, top, top, top}},
      {"top, blurry", 1, true, false, false, {low, best, best, best, best, top, top, top}},
      {"top, closed eyes", 1, false, true, false, {low, best, best, best, best, top, top, eyes}},
      {"top, exposure issue", 1, false, false, true, {low, best, best, best, best, top, top, expo_top}},
      {"rank 2, no flags", 2, false, false, false, {low, best, best, best, best, best, best, best}},
      {"rank 2, blurry", 2, true, false, false, {blur, blur, blur, best, best, best, best, best}},
      {"rank 2, closed eyes", 2, false, true, false, {low, best, best, best, best, best, best, best}},
      {"rank 2, exposure issue", 2, false, false, true,
       {expo_low, expo_low, expo_low, best, best, best, best, best}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < kSharpness.size(); ++i) {
      SCOPED_TRACE(std::string(c.name) + " at sharpness " + std::to_string(kSharpness[i]));
      CullPolicyInput in;
      in.sharpness = kSharpness[i];
      in.group_rank = c.rank;
      in.blurry = c.blurry;
      in.closed_eyes = c.closed_eyes;
      // Any type other than exactly "sports" keeps the closed-eyes rule active.
      in.photography_type = "wedding";
      if (c.exposure_issue) in.exposure = over_exposed();
      const CullLabelDecision d = decide_cull_label(in);
      EXPECT_EQ(d.label_reason, c.want[i]);
      const auto [label, band] = label_and_band(c.want[i]);
      EXPECT_EQ(d.label, label);
      EXPECT_EQ(d.confidence_band, band);
    }
  }
}

TEST(CullPolicy, EarlierRulesWinOverLaterOnes) {
  struct Case {
    const char* name;
    CullPolicyInput in;
    const char* want_reason;
    const char* want_scores;
  };
  // Every flag is set at once, yet only the sharpness appears in the scores for a corrupted frame.
  CullPolicyInput everything;
  everything.corrupted = true;
  everything.blurry = true;
  everything.sharpness = 90;
  everything.group_rank = 3;
  everything.closed_eyes = true;
  everything.exposure = over_exposed();

  CullPolicyInput eyes_and_exposure;
  eyes_and_exposure.sharpness = 85;
  eyes_and_exposure.closed_eyes = true;
  eyes_and_exposure.photography_type = "portrait";
  eyes_and_exposure.exposure = over_exposed();

  // Starts as a copy of the closed-eyes case, with exposure dropped so only the type decides the
  // outcome.
  CullPolicyInput sports = eyes_and_exposure;
  sports.photography_type = "sports";
  sports.exposure.reset();
  CullPolicyInput capital_sports = sports;
  capital_sports.photography_type = "Sports";
  CullPolicyInput empty_type = sports;
  empty_type.photography_type = "";

  CullPolicyInput blur_and_exposure;
  blur_and_exposure.blurry = true;
  blur_and_exposure.sharpness = 20;
  blur_and_exposure.group_rank = 2;
  blur_and_exposure.exposure = over_exposed();

  // At the aggressive level the verdict is over, but the fixed strict test
  // passes, so a low-ranked frame is not rejected for it.
  CullPolicyInput aggressive_passing;
  aggressive_passing.sharpness = 38;
  aggressive_passing.group_rank = 2;
  aggressive_passing.exposure = assess_exposure(ExposureSensitivity::Aggressive, 0.68, 0.0, 0.1);
  CullPolicyInput aggressive_failing = aggressive_passing;
  aggressive_failing.exposure = assess_exposure(ExposureSensitivity::Aggressive, 0.85, 0.0, 0.3);

  // The scores list keys alphabetically, write closed_eyes only when true, and add exposure keys
  // only when an assessment is present. In these inputs, an unset rank is written as 1.
  const Case cases[] = {
      {"corrupted beats everything", everything, "corrupted", R"({"sharp":90.0})"},
      {"closed eyes beat an exposure issue", eyes_and_exposure, "closed_eyes_in_top_group",
       R"({"closed_eyes":true,"exposure":0.9,"exposure_issue":"over","exposure_sensitivity":"balanced",)"
       R"("rank":1,"sharp":85.0})"},
      {"sports ignores closed eyes", sports, "top_of_group", R"({"closed_eyes":true,"rank":1,"sharp":85.0})"},
      {"Sports is not sports", capital_sports, "closed_eyes_in_top_group",
       R"({"closed_eyes":true,"rank":1,"sharp":85.0})"},
      {"an empty type is not sports", empty_type, "closed_eyes_in_top_group",
       R"({"closed_eyes":true,"rank":1,"sharp":85.0})"},
      {"blur beats exposure on a low rank", blur_and_exposure, "blur_low_rank",
       R"({"exposure":0.9,"exposure_issue":"over","exposure_sensitivity":"balanced","rank":2,"sharp":20.0})"},
      {"aggressive, strict test passes", aggressive_passing, "best_available_or_borderline",
       R"({"exposure":0.68,"exposure_issue":"over","exposure_sensitivity":"aggressive","rank":2,"sharp":38.0})"},
      {"aggressive, strict test fails", aggressive_failing, "exposure_low_rank",
       R"({"exposure":0.85,"exposure_issue":"over","exposure_sensitivity":"aggressive","rank":2,"sharp":38.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CullLabelDecision d = decide_cull_label(c.in);
    EXPECT_EQ(d.label_reason, c.want_reason);
    EXPECT_EQ(d.label, label_and_band(c.want_reason).first);
    EXPECT_EQ(d.confidence_band, label_and_band(c.want_reason).second);
    EXPECT_EQ(d.scores_json, c.want_scores);
  }
}

// With no exposure score, the strict test fails when exactly one of black or white is clipped;
// when both are clipped it does not fail.
TEST(CullPolicy, StrictExposureTestWithoutAScoreNeedsExactlyOneSideClipped) {
  struct Case {
    const char* name;
    double black;
    double white;
    const char* want_reason;
  };
  // Low level: its own verdict equals the strict test, so every issue fails it.
  const Case cases[] = {
      {"white only", 0.1, 0.6, "exposure_low_rank"},
      {"black only", 0.5, 0.0, "exposure_low_rank"},
      {"both clipped is no issue", 0.5, 0.5, "best_available_or_borderline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CullPolicyInput in;
    // Sharpness 36 on rank 4 falls in the band where an exposure issue gives exposure_low_rank and
    // no issue gives best_available_or_borderline.
    in.sharpness = 36;
    in.group_rank = 4;
    in.exposure = assess_exposure(ExposureSensitivity::Low, std::nullopt, c.black, c.white);
    EXPECT_EQ(decide_cull_label(in).label_reason, c.want_reason);
  }
}

TEST(CullScoresJson, IsByteExactWithWidenedFloatsAndOmittedKeys) {
  struct Case {
    const char* name;
    double sharpness;
    std::int32_t rank;
    bool closed_eyes;
    std::optional<ExposureAssessment> exposure;
    const char* want;
  };
  // Doubles widened from float keep every digit, as in 37.20000076293945. Whole values keep ".0",
  // and NaN is written as null. An assessment with no score and no verdict adds only its
  // sensitivity.
  const Case cases[] = {
      {"plain", 80.0, 1, false, std::nullopt, R"({"rank":1,"sharp":80.0})"},
      {"a 32-bit sharpness keeps its widened digits", static_cast<double>(37.2f), 2, true, std::nullopt,
       R"({"closed_eyes":true,"rank":2,"sharp":37.20000076293945})"},
      {"assessment without a score or verdict", 12.5, 3, false,
       assess_exposure(ExposureSensitivity::Low, std::nullopt, 0.1, 0.1),
       R"({"exposure_sensitivity":"low","rank":3,"sharp":12.5})"},
      {"under-exposed, widened exposure", 0.0, 1, false,
       assess_exposure(ExposureSensitivity::Balanced, static_cast<double>(0.1f), 0.4, 0.0),
       R"({"exposure":0.10000000149011612,"exposure_issue":"under","exposure_sensitivity":"balanced","rank":1,)"
       R"("sharp":0.0})"},
      {"not finite", std::numeric_limits<double>::quiet_NaN(), 1, false, std::nullopt,
       R"({"rank":1,"sharp":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_cull_scores_json(c.sharpness, c.rank, c.closed_eyes, c.exposure), c.want);
  }
}

TEST(CullPolicy, WithoutAnAssessmentExposureNeverDecides) {
  CullPolicyInput in;
  in.sharpness = 30;
  in.group_rank = 2;
  // Sharpness 30 is below the 35 cut, so with no blur and no assessment the result is low_quality,
  // and the scores carry no exposure keys.
  const CullLabelDecision d = decide_cull_label(in);
  EXPECT_EQ(d.label_reason, "low_quality");
  EXPECT_EQ(d.scores_json, R"({"rank":2,"sharp":30.0})");
}

}  // namespace
}  // namespace lumvane::cull

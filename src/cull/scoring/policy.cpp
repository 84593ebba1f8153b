/*
 * Decides a photo's cull label by trying fixed rules in order, keyed on sharpness cuts, scene
 * rank, eyes and the exposure verdict, and records the inputs used as compact JSON. Every decision
 * except corrupted goes through build_cull_scores_json, so its scores always hold rank and sharp;
 * corrupted keeps only sharp.
 */
#include "cull/scoring/policy.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace lumvane::cull {

namespace {

// 55 selects a top frame, 80 lets the two top-frame review rules apply, below 40 allows low-rank
// rejects, below 35 is low quality.
constexpr double kSelectSharpness = 55.0;
constexpr double kSharpTopSharpness = 80.0;
constexpr double kLowRankRejectSharpness = 40.0;
constexpr double kLowQualitySharpness = 35.0;

// The level-independent test that a low-ranked frame with an exposure issue
// must also fail before it is rejected (the "low" level's thresholds).
bool fails_strict_exposure_test(const ExposureAssessment& a) {
  const double white = a.white_score.value_or(0.0);
  const double black = a.black_score.value_or(0.0);
  if (a.exposure_score) {
    const double e = *a.exposure_score;
    return (white >= 0.25 && e >= 0.8) || (black >= 0.25 && e <= 0.2);
  }
  // Without a score, a clip of at least 0.5 (twice the low level's 0.25) on exactly one side
  // counts.
  return (white >= 0.5) != (black >= 0.5);
}

nlohmann::json sharpness_json(double sharpness) {
  // JSON has no NaN or infinity, so such a sharpness is stored as null.
  return std::isfinite(sharpness) ? nlohmann::json(sharpness) : nlohmann::json(nullptr);
}

}  // namespace

std::string build_cull_scores_json(double sharpness, std::int32_t rank, bool closed_eyes,
                                   const std::optional<ExposureAssessment>& exposure) {
  nlohmann::json scores = nlohmann::json::object();  // sorted keys
  scores["sharp"] = sharpness_json(sharpness);
  scores["rank"] = rank;
  if (closed_eyes) scores["closed_eyes"] = true;
  if (exposure) {
    scores["exposure_sensitivity"] = exposure_sensitivity_word(exposure->sensitivity);
    if (exposure->exposure_score) scores["exposure"] = *exposure->exposure_score;
    if (exposure->verdict != ExposureVerdict::None) scores["exposure_issue"] = exposure_verdict_word(exposure->verdict);
  }
  return scores.dump();
}

CullLabelDecision decide_cull_label(const CullPolicyInput& in) {
  if (in.corrupted) {
    nlohmann::json scores = nlohmann::json::object();
    scores["sharp"] = sharpness_json(in.sharpness);
    return {"rejected", "corrupted", "high", scores.dump()};
  }
  const bool top_of_group = in.group_rank == 1;
  // Rank 0 or below is neither top nor low rank, so only the low-quality and final review rules
  // can apply to it.
  const bool low_rank = in.group_rank >= 2;
  const bool exposure_issue = in.exposure && in.exposure->verdict != ExposureVerdict::None;
  const double x = in.sharpness;

  auto decide = [&](const char* label, const char* reason, const char* band) {
    return CullLabelDecision{label, reason, band,
                             build_cull_scores_json(x, in.group_rank, in.closed_eyes, in.exposure)};
  };
  if (in.closed_eyes && in.photography_type != "sports" && x >= kSharpTopSharpness && top_of_group) {
    return decide("review", "closed_eyes_in_top_group", "medium");
  }
  if (exposure_issue && x >= kSharpTopSharpness && top_of_group) {
    return decide("review", "exposure_issue_in_top_group", "medium");
  }
  // Example: blurry, sharpness 30, rank 2 gives rejected for blur_low_rank; the same at rank 1
  // falls through to low_quality, since 30 < 35.
  if (in.blurry && x < kLowRankRejectSharpness && low_rank) {
    return decide("rejected", "blur_low_rank", "medium");
  }
  if (exposure_issue && fails_strict_exposure_test(*in.exposure) && x < kLowRankRejectSharpness && low_rank) {
    return decide("rejected", "exposure_low_rank", "medium");
  }
  if (x >= kSelectSharpness && top_of_group) return decide("selected", "top_of_group", "high");
  if (x < kLowQualitySharpness) return decide("rejected", "low_quality", "medium");
  return decide("review", "best_available_or_borderline", "low");
}

}  // namespace lumvane::cull

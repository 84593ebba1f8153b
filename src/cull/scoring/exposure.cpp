/*
 * Holds the fixed threshold table of the three exposure sensitivity levels and derives from it
 * each photo's verdict, the level's word and the run's configuration record. assess_exposure and
 * exposure_config_json both read exposure_thresholds, so changing a level's numbers moves the
 * verdicts and the stored record together.
 */
#include "cull/scoring/exposure.h"

#include <nlohmann/json.hpp>

#include "base/unicode_case.h"
#include "base/unicode_trim.h"

namespace lumvane::cull {

ExposureThresholds exposure_thresholds(ExposureSensitivity level) {
  switch (level) {
    case ExposureSensitivity::Low:
      return {0.25, 0.2, 0.8, 0.8};
    case ExposureSensitivity::Aggressive:
      return {0.08, 0.35, 0.65, 0.55};
    case ExposureSensitivity::Balanced:
      break;
  }
  // Any value outside the three enumerators also ends here as balanced, since the switch has no
  // default.
  return {0.15, 0.28, 0.72, 0.65};
}

std::string_view exposure_sensitivity_word(ExposureSensitivity level) {
  switch (level) {
    case ExposureSensitivity::Low:
      return "low";
    case ExposureSensitivity::Aggressive:
      return "aggressive";
    case ExposureSensitivity::Balanced:
      break;
  }
  return "balanced";
}

ExposureSensitivity parse_exposure_sensitivity(std::string_view text) {
  // Lower-casing here is ASCII only, unlike the Unicode lower-casing of cull labels; empty text
  // gives balanced.
  const std::string word = base::to_lower_ascii(base::trim_unicode_whitespace(text));
  if (word == "low") return ExposureSensitivity::Low;
  if (word == "aggressive") return ExposureSensitivity::Aggressive;
  return ExposureSensitivity::Balanced;
}

ExposureAssessment assess_exposure(ExposureSensitivity level, std::optional<double> exposure_score,
                                   std::optional<double> black_score, std::optional<double> white_score) {
  ExposureAssessment a{exposure_score, black_score, white_score, level, ExposureVerdict::None};
  const ExposureThresholds t = exposure_thresholds(level);
  const double white = white_score.value_or(0.0);
  const double black = black_score.value_or(0.0);
  if (exposure_score) {
    const double e = *exposure_score;
    // Balanced example: white 0.20 with e 0.80 gives over (0.20 >= 0.15, 0.80 >= 0.72); white 0.10
    // with the same e gives none. Under is only tried when over fails.
    if (white >= t.clip_ratio && e >= t.over_cut) {
      a.verdict = ExposureVerdict::Over;
    } else if (e <= t.under_cut && black >= t.clip_ratio) {
      a.verdict = ExposureVerdict::Under;
    }
  } else {
    // Without a score, clipping alone decides, so it must reach twice the clip ratio (0.30 at
    // balanced) on one side only; both sides clipped gives no verdict.
    const double clipped = 2.0 * t.clip_ratio;
    if (white >= clipped && black < clipped) {
      a.verdict = ExposureVerdict::Over;
    } else if (white < clipped && black >= clipped) {
      a.verdict = ExposureVerdict::Under;
    }
  }
  return a;
}

std::string_view exposure_verdict_word(ExposureVerdict verdict) {
  switch (verdict) {
    case ExposureVerdict::Under:
      return "under";
    case ExposureVerdict::Over:
      return "over";
    case ExposureVerdict::None:
      break;
  }
  return "";
}

nlohmann::json exposure_config_json(std::optional<ExposureSensitivity> level) {
  nlohmann::json config = nlohmann::json::object();
  config["enableExposureAnalysis"] = level.has_value();
  if (!level) return config;
  const ExposureThresholds t = exposure_thresholds(*level);
  config["clipRatio"] = t.clip_ratio;
  config["exposureSensitivity"] = exposure_sensitivity_word(*level);
  config["overCut"] = t.over_cut;
  config["underCut"] = t.under_cut;
  return config;
}

}  // namespace lumvane::cull

// The exposure settings of a cull run: the three sensitivity levels with
// their thresholds, the per-photo exposure verdict, and the configuration
// record stored with the run.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lumvane::cull {

// A run's exposure level; a run without exposure analysis carries none
// (std::optional<ExposureSensitivity> empty).
enum class ExposureSensitivity { Low = 0, Balanced = 1, Aggressive = 2 };

struct ExposureThresholds {
  double clip_ratio;
  double under_cut;
  double over_cut;
  double penalty;  // quality factor of the scene ranking for a badly exposed photo
};

// low 0.25/0.2/0.8/0.8, balanced 0.15/0.28/0.72/0.65, aggressive
// 0.08/0.35/0.65/0.55 (clip ratio, under cut, over cut, penalty).
ExposureThresholds exposure_thresholds(ExposureSensitivity level);

// "low", "balanced" or "aggressive".
std::string_view exposure_sensitivity_word(ExposureSensitivity level);

// The text trimmed of white space and lower-cased (ASCII): "low" and
// "aggressive" name their levels; anything else is balanced. Never fails.
ExposureSensitivity parse_exposure_sensitivity(std::string_view text);

enum class ExposureVerdict { None, Under, Over };

// What the cull policy is told about one photo's exposure.
struct ExposureAssessment {
  std::optional<double> exposure_score;
  std::optional<double> black_score;
  std::optional<double> white_score;
  ExposureSensitivity sensitivity = ExposureSensitivity::Balanced;
  ExposureVerdict verdict = ExposureVerdict::None;
};

// The photo's verdict at the level, white and black counting as 0 where
// missing. With an exposure score e: over when white >= clip and e >= over
// cut, else under when e <= under cut and black >= clip. Without one, with
// d = 2 x clip: over when only white reaches d, under when only black does.
ExposureAssessment assess_exposure(ExposureSensitivity level, std::optional<double> exposure_score,
                                   std::optional<double> black_score, std::optional<double> white_score);

// "under" or "over"; empty for no verdict.
std::string_view exposure_verdict_word(ExposureVerdict verdict);

// The run's scoring configuration: {"enableExposureAnalysis":false} without
// a level; with one, "clipRatio", "enableExposureAnalysis" true,
// "exposureSensitivity", "overCut" and "underCut". Keys sort ascending, so
// dump() gives the stored compact text.
nlohmann::json exposure_config_json(std::optional<ExposureSensitivity> level);

}  // namespace lumvane::cull

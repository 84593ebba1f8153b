// The exposure sensitivity of a run and the thresholds of each level, shared
// by the scene ranking's exposure penalty and the cull policy.
#pragma once

namespace lumvane::cull {

// A run without exposure analysis carries no level (an empty optional).
enum class ExposureSensitivity { Low = 0, Balanced = 1, Aggressive = 2 };

struct ExposureThresholds {
  double clip_ratio;
  double under_cut;
  double over_cut;
  double penalty;  // the scene ranking's score factor for a badly exposed photo
};

ExposureThresholds exposure_thresholds(ExposureSensitivity level);

}  // namespace lumvane::cull

/*
 * Gives the four exposure thresholds that belong to each sensitivity level.
 */
#include "cull/exposure_sensitivity.h"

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
  // Balanced breaks out to this line, and so does any value outside the three enumerators.
  return {0.15, 0.28, 0.72, 0.65};
}

}  // namespace lumvane::cull

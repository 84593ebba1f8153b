// The develop settings record: one JSON object (keys in ascending byte
// order), its built-in defaults and the rule that completes a stored or
// partial record from them. Pure functions; any thread may call them.
#pragma once

#include <nlohmann/json.hpp>

namespace lumvane::manual_edit {

// Keys unknown to the defaults travel along untouched, at every level.
using DevelopAdjustments = nlohmann::json;

// A fresh default record: 42 keys, every number a float except the integer
// "orientationSteps", "aspectRatio" and "crop" null, no "masks".
DevelopAdjustments default_adjustments();

// The defaults with `value` laid over them: a value that is not an object
// gives the defaults; "hsl", "curves" and "colorGrading" merge one level
// down and the four colour-grading wheels one more; everything else replaces
// the default whole, copied as it is (no type or range check).
DevelopAdjustments merge_adjustments_over_defaults(const nlohmann::json& value);

// The edit record's name for the same completion.
inline DevelopAdjustments normalize_adjustments(const nlohmann::json& value) {
  return merge_adjustments_over_defaults(value);
}

}  // namespace lumvane::manual_edit

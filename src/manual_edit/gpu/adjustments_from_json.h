// Develop settings (slider units) to the shader's adjustment record (shader
// units). Never fails: a missing key, or one of the wrong JSON type, takes
// its default. Pure functions; any thread may call them.
#pragma once

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "manual_edit/gpu/adjustment_record.h"

namespace lumvane::manual_edit::gpu {

// The global part of the record. `settings` that is not an object reads as
// an object without keys; `is_raw` becomes `is_raw_image`.
GlobalAdjustments adjustments_from_json(const nlohmann::json& settings, bool is_raw);

// The whole record as the develop hands it to the passes: the global part,
// every per-mask field and the tile offsets zero, one mask-atlas column.
AllAdjustments develop_record(const nlohmann::json& settings, bool is_raw);

// The eight bands "reds" .. "magentas"; all zero when `hsl` is no object.
HslBands parse_hsl_bands(const nlohmann::json& hsl);

// The first 16 points of a curve array; entries without numeric x and y,
// and those past the array, stay (0, 0).
Curve parse_curve_points(const nlohmann::json& points);

// One colour-grading wheel; missing or null is all zero.
ColorGradeSettings parse_color_grade(const nlohmann::json& wheel);

struct Chromaticity {
  float x = 0;
  float y = 0;
};

// Row-major 3 x 3.
using Mat3 = std::array<std::array<float, 3>, 3>;

// The linear RGB to CIE XYZ matrix of red, green and blue primaries, D65.
Mat3 rgb_to_xyz_from_primaries(const std::array<Chromaticity, 3>& primaries);

// (pipe to rendering, rendering to pipe), in the record's column layout.
// Constant; computed once.
const std::pair<Mat3Columns, Mat3Columns>& agx_matrices();

}  // namespace lumvane::manual_edit::gpu

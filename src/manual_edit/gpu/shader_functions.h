// The shared shader functions and develop stages (shaders/*.glsl) as C++,
// in namespace shader. Internal linkage: every file that includes them has
// its own copy, built with its own flags, and uses only some of it.
#pragma once

#include "manual_edit/gpu/adjustment_record.h"
#include "manual_edit/gpu/shader_vector.h"

namespace lumvane::manual_edit::gpu::shader {

// The record's own types, as the shader declares them.
using gpu::ColorCalibrationSettings;
using gpu::ColorGradeSettings;
using gpu::HslColor;
using gpu::Point;
using mat3 = Mat3Columns;

// GLSL's matrix times column vector.
inline vec3 operator*(const Mat3Columns& m, vec3 v) {
  return vec3(m.at(0, 0) * v.x + m.at(0, 1) * v.y + m.at(0, 2) * v.z,
              m.at(1, 0) * v.x + m.at(1, 1) * v.y + m.at(1, 2) * v.z,
              m.at(2, 0) * v.x + m.at(2, 1) * v.y + m.at(2, 2) * v.z);
}

namespace {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-variable"
#include "manual_edit/gpu/shaders/develop_common.glsl"
#include "manual_edit/gpu/shaders/tone_tables.glsl"
#include "manual_edit/gpu/shaders/tone_response.glsl"
#include "manual_edit/gpu/shaders/color_stages.glsl"
#include "manual_edit/gpu/shaders/tone_mapping.glsl"
#pragma GCC diagnostic pop
}  // namespace
}  // namespace lumvane::manual_edit::gpu::shader

// IEEE 754 half floats as rgba16float textures store them.
#pragma once

#include <cstdint>

namespace lumvane::manual_edit::gpu {

// Rounds to nearest, ties to even; overflow becomes infinity; infinities and
// NaNs are kept.
std::uint16_t float_to_half(float value);

float half_to_float(std::uint16_t half);

}  // namespace lumvane::manual_edit::gpu

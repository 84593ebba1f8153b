// The develop pipeline's compute shaders as SPIR-V, compiled from
// shaders/*.comp at build time and embedded.
#pragma once

#include <cstdint>
#include <span>

namespace lumvane::manual_edit::gpu {

// Entry points horizontal_blur (256 x 1 x 1) and vertical_blur (1 x 256 x 1).
std::span<const std::uint32_t> blur_shader_spirv();

// Entry point main (8 x 8 x 1).
std::span<const std::uint32_t> image_processing_shader_spirv();

}  // namespace lumvane::manual_edit::gpu

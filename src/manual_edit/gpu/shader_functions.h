// The shared shader functions (shaders/develop_common.glsl) as C++, in
// namespace shader. Internal linkage: every file that includes them has its
// own copy, built with its own flags, and uses only some of it.
#pragma once

#include "manual_edit/gpu/shader_vector.h"

namespace lumvane::manual_edit::gpu::shader {
namespace {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "manual_edit/gpu/shaders/develop_common.glsl"
#pragma GCC diagnostic pop
}  // namespace
}  // namespace lumvane::manual_edit::gpu::shader

// Embeddings in catalogue BLOBs: 32-bit IEEE floats, little-endian, in order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumvane::cull {

std::vector<std::uint8_t> f32_le_blob(std::span<const float> values);

// Reads whole groups of four bytes; bytes after the last whole group are ignored.
std::vector<float> floats_from_f32_le_blob(std::span<const std::uint8_t> blob);

}  // namespace lumvane::cull

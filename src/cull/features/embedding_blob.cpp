/*
 * Converts float vectors to and from byte blobs at four little-endian bytes per value. It shifts
 * the bit pattern rather than copying memory, so the layout does not depend on the host's byte
 * order.
 */
#include "cull/features/embedding_blob.h"

#include <bit>

namespace lumvane::cull {

std::vector<std::uint8_t> f32_le_blob(std::span<const float> values) {
  std::vector<std::uint8_t> blob;
  blob.reserve(values.size() * 4);
  for (float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    // Low byte first: 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  return blob;
}

std::vector<float> floats_from_f32_le_blob(std::span<const std::uint8_t> blob) {
  std::vector<float> values;
  values.reserve(blob.size() / 4);
  // The bound i + 4 <= size stops before a partial trailing group, so a 6-byte blob yields one
  // float.
  for (std::size_t i = 0; i + 4 <= blob.size(); i += 4) {
    const std::uint32_t bits = static_cast<std::uint32_t>(blob[i]) | static_cast<std::uint32_t>(blob[i + 1]) << 8 |
                               static_cast<std::uint32_t>(blob[i + 2]) << 16 |
                               static_cast<std::uint32_t>(blob[i + 3]) << 24;
    values.push_back(std::bit_cast<float>(bits));
  }
  return values;
}

}  // namespace lumvane::cull

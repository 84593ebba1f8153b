// The five facial key points the face detector stores with each face, read
// back from their JSON text.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lumvane::library {

struct Kps5Point {
  float x = 0;
  float y = 0;
  bool operator==(const Kps5Point&) const = default;
};

// The five points in the order the detector stored them.
using Kps5Landmarks = std::array<Kps5Point, 5>;

// Reads {"kps5": [[x, y], ... five points]}: each point an array whose first
// two elements are JSON numbers that stay finite as 32-bit floats (later
// elements ignored). None for invalid JSON or any other shape.
std::optional<Kps5Landmarks> parse_kps5_landmarks(std::string_view text);

}  // namespace lumvane::library

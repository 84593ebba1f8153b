// One object found in a photo by the object detector.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lumvane::models {

struct ObjectDetection {
  std::string class_name;
  std::array<float, 4> bbox{};  // x1, y1, x2, y2 in the pixels of the image given
  std::uint32_t class_id = 0;
  float confidence = 0;
};

}  // namespace lumvane::models

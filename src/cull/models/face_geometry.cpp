/*
 * Fills each face's position and size measures, relative to the image and to the largest face in
 * the same set.
 */
#include "cull/models/face_geometry.h"

#include <algorithm>
#include <cmath>

namespace lumvane::models {

void set_face_geometry(std::span<FaceRecord> faces, std::uint32_t width, std::uint32_t height) {
  const auto wf = static_cast<float>(std::max(width, 1u));
  const auto hf = static_cast<float>(std::max(height, 1u));
  const auto area = [](const FaceRecord& f) { return std::fabs((f.bbox[2] - f.bbox[0]) * (f.bbox[3] - f.bbox[1])); };
  float largest = 0;
  for (const FaceRecord& f : faces) largest = std::fmax(largest, area(f));  // a NaN area is passed over
  for (FaceRecord& f : faces) {
    const float a = area(f);
    f.area_ratio = a / (wf * hf);
    f.center_x = (f.bbox[0] + f.bbox[2]) * 0.5f / wf;
    f.center_y = (f.bbox[1] + f.bbox[3]) * 0.5f / hf;
    // For example, boxes of area 400 and 100 get prominences 1.0 and 0.25. When the largest area
    // is zero or nearly so, every face gets 0 instead of a division by it.
    f.relative_prominence = largest <= 1e-12f ? 0.0f : std::min(1.0f, a / largest);
  }
}

}  // namespace lumvane::models

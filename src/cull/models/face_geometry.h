// Where a face sits in its picture and how large it is beside the others:
// the measures the cull policy and the front-end read from every face.
#pragma once

#include <cstdint>
#include <span>

#include "cull/models/face_record.h"

namespace lumvane::models {

// Sets area_ratio (box area / image area), center_x and center_y (box centre
// / image side) and relative_prominence (box area / the largest box area,
// at most 1; 0 for every face when all areas are 0) of faces found in a
// width x height image. A side of 0 counts as 1.
void set_face_geometry(std::span<FaceRecord> faces, std::uint32_t width, std::uint32_t height);

}  // namespace lumvane::models

/*
 * Provides the creation calls for the face landmarker. The builder always returns the unavailable
 * error, so create_face_landmarker always yields null.
 */
#include "cull/models/face_landmarker.h"

namespace lumvane::models {

Result<std::unique_ptr<FaceLandmarker>> build_face_landmarker(const LandmarkerTaskBytes&, std::uint32_t) {
  return Error{kFaceLandmarkerUnavailable};
}

std::unique_ptr<FaceLandmarker> create_face_landmarker(const LandmarkerTaskBytes& task) {
  auto built = build_face_landmarker(task, 4);
  if (!built) return nullptr;
  return std::move(built).value();
}

}  // namespace lumvane::models

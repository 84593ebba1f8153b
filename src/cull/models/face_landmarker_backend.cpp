/*
 * Implements the backend for the whole-image landmarker with an optional recognition session.
 * Analysis and warm-up always fail after the licence check. The descriptor and capabilities
 * describe what it reports, with embeddings depending on the recognition session.
 */
#include "cull/models/face_landmarker_backend.h"

namespace lumvane::models {

FaceLandmarkerBackend::FaceLandmarkerBackend(std::int64_t registry_id, LicenseStatus license,
                                             std::unique_ptr<FaceLandmarker> landmarker,
                                             std::shared_ptr<SharedSession> recognition)
    : registry_id_(registry_id),
      license_(license),
      recognition_(std::move(recognition)),
      landmarker_(std::move(landmarker)) {}

PreprocessDescriptor FaceLandmarkerBackend::preprocess_descriptor() const {
  return {"RGB", "mediapipe", "NHWC", "u8", "1", 1, 0};
}

ModelCapabilities FaceLandmarkerBackend::capabilities() const {
  ModelCapabilities caps;
  caps.detection = true;
  caps.landmarks = true;
  // Embeddings are advertised only when a recognition session was handed in; the other
  // capabilities are fixed.
  caps.embedding = recognition_ != nullptr;
  caps.eye_state = true;
  return caps;
}

ModelStatus FaceLandmarkerBackend::warm_up() const {
  // The licence check comes before the lock, so an unlicensed backend reports NotLicensed rather
  // than the unavailable error.
  if (auto cleared = check_face_clearance(pack_name(), license_); !cleared) return cleared;
  std::lock_guard lock(mu_);
  // The library is missing on this platform, so there is nothing to run.
  return ModelError::other(kFaceLandmarkerUnavailable);
}

ModelResult<std::vector<FaceRecord>> FaceLandmarkerBackend::analyze_faces(const thumbnails::RgbImage&,
                                                                          const thumbnails::RgbImage*,
                                                                          FaceAnalysisWants, const GazeEstimator*) const {
  if (auto cleared = check_face_clearance(pack_name(), license_); !cleared) return cleared.error();
  // The lock serialises calls over the single landmarker, as landmarker_ requires.
  std::lock_guard lock(mu_);
  return ModelError::other(kFaceLandmarkerUnavailable);
}

}  // namespace lumvane::models

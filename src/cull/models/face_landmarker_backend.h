// The face landmarker's backend: faces, eyes and pose from one whole-image
// landmarker, embeddings from the face pack's recognition model when loaded.
// Never built on this platform (the landmarker library is missing), but the
// loader's road to it is the same everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "cull/models/face_backend.h"
#include "cull/models/face_landmarker.h"

namespace lumvane::models {

class FaceLandmarkerBackend : public FaceBackend {
 public:
  FaceLandmarkerBackend(std::int64_t registry_id, LicenseStatus license, std::unique_ptr<FaceLandmarker> landmarker,
                        std::shared_ptr<SharedSession> recognition);

  std::string pack_name() const override { return "face_landmarker"; }
  std::int64_t model_registry_id() const override { return registry_id_; }
  PreprocessDescriptor preprocess_descriptor() const override;
  ModelCapabilities capabilities() const override;
  // Refused unless licensed; then the library's refusal on this platform.
  ModelResult<std::vector<FaceRecord>> analyze_faces(const thumbnails::RgbImage& image,
                                                     const thumbnails::RgbImage* larger, FaceAnalysisWants wants,
                                                     const GazeEstimator* gaze) const override;
  bool defers_eyes() const override { return false; }
  bool has_landmarker_eyes() const override { return true; }
  ModelStatus warm_up() const override;
  std::shared_ptr<SharedSession> recognition_session() const override { return recognition_; }
  LicenseStatus license_status() const override { return license_; }

 private:
  const std::int64_t registry_id_;
  const LicenseStatus license_;
  const std::shared_ptr<SharedSession> recognition_;

  mutable std::mutex mu_;
  // Guarded by mu_: one detection at a time.
  std::unique_ptr<FaceLandmarker> landmarker_;
};

using LandmarkerFaceBackend = FaceLandmarkerBackend;

}  // namespace lumvane::models

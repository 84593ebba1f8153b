// The face pack's backend: a face detector, optional recognition and dense
// landmark models, and an optional pool of eye landmarkers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "cull/models/face_backend.h"
#include "cull/models/face_landmarker.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::models {

class FacePackBackend : public FaceBackend {
 public:
  struct Parts {
    std::int64_t registry_id = 0;
    LicenseStatus license = LicenseStatus::Blocked;
    std::shared_ptr<SharedSession> detector;     // required
    std::shared_ptr<SharedSession> recognition;  // optional
    std::shared_ptr<SharedSession> landmarks;    // optional
    std::shared_ptr<LandmarkerPool> eyes_pool;   // optional
  };

  explicit FacePackBackend(Parts parts);

  std::string pack_name() const override { return "buffalo_m"; }
  std::int64_t model_registry_id() const override { return parts_.registry_id; }
  // "RGB", "insightface", "NCHW", "f32", "1", 4, the detector's input side.
  PreprocessDescriptor preprocess_descriptor() const override;
  // detection, landmarks, embedding (with recognition), eye_state.
  ModelCapabilities capabilities() const override;
  // Detection, geometry and sharpness; eyes and embeddings are not analysed
  // yet (the faces keep them absent). Keeps a copy of the pixels of the last
  // image that had faces. Errors: the licence refusal, "face preprocess
  // failed", the detector run's text. Logs one line per face and a summary.
  ModelResult<std::vector<FaceRecord>> analyze_faces(const thumbnails::RgbImage& image,
                                                     const thumbnails::RgbImage* larger, FaceAnalysisWants wants,
                                                     const GazeEstimator* gaze) const override;
  bool defers_eyes() const override { return true; }
  bool has_landmarker_eyes() const override { return parts_.eyes_pool != nullptr; }
  // One analysis of a 128 x 128 image of bytes 100; its error, if any.
  ModelStatus warm_up() const override;
  std::shared_ptr<SharedSession> recognition_session() const override { return parts_.recognition; }
  LicenseStatus license_status() const override { return parts_.license; }

  const Parts& parts() const { return parts_; }
  // The pixels kept from the last analysis that found faces, or null.
  std::shared_ptr<const thumbnails::RgbImage> last_image() const;

 private:
  const Parts parts_;

  mutable std::mutex last_image_mu_;
  // Guarded by last_image_mu_: the pixels of the last analysis that found faces.
  mutable std::shared_ptr<const thumbnails::RgbImage> last_image_;
};

}  // namespace lumvane::models

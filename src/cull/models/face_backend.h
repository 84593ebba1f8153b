// The face backend interface: the loaded face model set a cull asks about the
// faces of a photo. Two implementations: the face pack backend and the face
// landmarker backend. Both keep the licence status of the registry row they
// were loaded from and refuse to analyse unless it is approved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cull/models/model_capabilities.h"
#include "cull/models/model_error.h"
#include "cull/models/model_registry.h"
#include "cull/models/ort_session.h"
#include "cull/models/face_record.h"
#include "cull/models/preprocess.h"
#include "cull/models/preprocess_descriptor.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::models {

struct GazeEstimator;

// What an analysis measures beyond the faces' geometry and sharpness.
struct FaceAnalysisWants {
  bool embeddings = false;
  bool eyes = false;
};

class FaceBackend {
 public:
  virtual ~FaceBackend() = default;

  // "buffalo_m" or "face_landmarker".
  virtual std::string pack_name() const = 0;
  virtual std::int64_t model_registry_id() const = 0;
  virtual PreprocessDescriptor preprocess_descriptor() const = 0;
  virtual ModelCapabilities capabilities() const = 0;
  // The faces of one analysis image, highest detector score first, with their
  // geometry and sharpness; positions are the image's pixels. Refused unless
  // licensed. `larger` (the same photo at a higher resolution, or null) and
  // `gaze` serve the eye analysis only. Thread-safe.
  virtual ModelResult<std::vector<FaceRecord>> analyze_faces(const thumbnails::RgbImage& image,
                                                             const thumbnails::RgbImage* larger,
                                                             FaceAnalysisWants wants,
                                                             const GazeEstimator* gaze) const = 0;
  // Whether eyes are asked for in a second call after the faces are found.
  virtual bool defers_eyes() const = 0;
  virtual bool has_landmarker_eyes() const = 0;
  // One small analysis before the first photo; its ModelError on failure.
  virtual ModelStatus warm_up() const = 0;
  // The face recognition session, or none.
  virtual std::shared_ptr<SharedSession> recognition_session() const = 0;
  virtual LicenseStatus license_status() const = 0;

  // analyze_faces on each image in turn, without a larger image, embeddings,
  // eyes or gaze; the first error ends the call.
  ModelResult<std::vector<std::vector<FaceRecord>>> analyze_batch(ImageRefs images) const;
  // The same; the tensor prepared for a batched detector is not read.
  ModelResult<std::vector<std::vector<FaceRecord>>> analyze_batch_with_tensor(const Tensor4& tensor,
                                                                              ImageRefs images) const;
};

// Success when `status` is Approved; otherwise NotLicensed with the
// description "NAME license_status=STATUS".
ModelStatus check_face_clearance(const std::string& backend_name, LicenseStatus status);

}  // namespace lumvane::models

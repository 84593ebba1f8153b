// The face backend interface: the loaded face model set a cull asks about the
// faces of a photo. Two implementations: the face pack backend and the face
// landmarker backend. Both keep the licence status of the registry row they
// were loaded from and refuse to analyse unless it is approved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "cull/models/model_capabilities.h"
#include "cull/models/model_error.h"
#include "cull/models/model_registry.h"
#include "cull/models/ort_session.h"
#include "cull/models/preprocess_descriptor.h"

namespace lumvane::models {

class FaceBackend {
 public:
  virtual ~FaceBackend() = default;

  // "buffalo_m" or "face_landmarker".
  virtual std::string pack_name() const = 0;
  virtual std::int64_t model_registry_id() const = 0;
  virtual PreprocessDescriptor preprocess_descriptor() const = 0;
  virtual ModelCapabilities capabilities() const = 0;
  // Whether eyes are asked for in a second call after the faces are found.
  virtual bool defers_eyes() const = 0;
  virtual bool has_landmarker_eyes() const = 0;
  // One small analysis before the first photo; its ModelError on failure.
  virtual ModelStatus warm_up() const = 0;
  // The face recognition session, or none.
  virtual std::shared_ptr<SharedSession> recognition_session() const = 0;
  virtual LicenseStatus license_status() const = 0;
};

// Success when `status` is Approved; otherwise NotLicensed with the
// description "NAME license_status=STATUS".
ModelStatus check_face_clearance(const std::string& backend_name, LicenseStatus status);

}  // namespace lumvane::models

#include "cull/models/face_backend.h"

namespace lumvane::models {

ModelStatus check_face_clearance(const std::string& backend_name, LicenseStatus status) {
  if (status == LicenseStatus::Approved) return model_ok();
  return ModelError::not_licensed(backend_name + " license_status=" + std::string(license_status_text(status)));
}

}  // namespace lumvane::models

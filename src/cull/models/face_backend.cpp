/*
 * Holds the shared, non-virtual parts of the face backend interface: the licence check both
 * backends call, and batch analysis that runs analyze_faces one image at a time.
 */
#include "cull/models/face_backend.h"

namespace lumvane::models {

ModelStatus check_face_clearance(const std::string& backend_name, LicenseStatus status) {
  if (status == LicenseStatus::Approved) return model_ok();
  return ModelError::not_licensed(backend_name + " license_status=" + std::string(license_status_text(status)));
}

ModelResult<std::vector<std::vector<FaceRecord>>> FaceBackend::analyze_batch(ImageRefs images) const {
  std::vector<std::vector<FaceRecord>> out;
  for (const thumbnails::RgbImage* image : images) {
    auto faces = analyze_faces(*image, nullptr, {}, nullptr);
    // A failing image ends the batch, and results gathered for earlier images are discarded.
    if (!faces) return faces.error();
    out.push_back(std::move(faces).value());
  }
  return out;
}

ModelResult<std::vector<std::vector<FaceRecord>>> FaceBackend::analyze_batch_with_tensor(const Tensor4&,
                                                                                         ImageRefs images) const {
  // The tensor is ignored, so the output matches analyze_batch exactly.
  return analyze_batch(images);
}

}  // namespace lumvane::models

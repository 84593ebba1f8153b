#include "cull/models/face_pack_backend.h"

#include "cull/models/preprocess.h"

namespace lumvane::models {

namespace {

constexpr std::uint32_t kDefaultDetectorSide = 640;

}  // namespace

FacePackBackend::FacePackBackend(Parts parts) : parts_(std::move(parts)) {}

PreprocessDescriptor FacePackBackend::preprocess_descriptor() const {
  return {"RGB", "insightface", "NCHW", "f32", "1", 4, session_input_dim(*parts_.detector, 2, kDefaultDetectorSide)};
}

ModelCapabilities FacePackBackend::capabilities() const {
  ModelCapabilities caps;
  caps.detection = true;
  caps.landmarks = true;
  caps.embedding = parts_.recognition != nullptr;
  caps.eye_state = true;
  return caps;
}

ModelStatus FacePackBackend::warm_up() const {
  if (auto cleared = check_face_clearance(pack_name(), parts_.license); !cleared) return cleared;
  thumbnails::RgbImage image;
  image.width = 128;
  image.height = 128;
  image.pixels.assign(128 * 128 * 3, 100);
  auto tensor = letterbox_to_tensor(image, session_input_dim(*parts_.detector, 2, kDefaultDetectorSide));
  if (!tensor) return ModelError::other("face preprocess failed");
  auto ran = run_session_timed(*parts_.detector, std::move(tensor->first));
  if (!ran) return ran.error();
  return model_ok();
}

}  // namespace lumvane::models

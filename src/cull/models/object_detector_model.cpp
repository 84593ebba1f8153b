#include "cull/models/object_detector_model.h"

#include "cull/models/preprocess.h"

namespace lumvane::models {

namespace {

constexpr std::uint32_t kDefaultObjectSide = 640;

}  // namespace

PreprocessDescriptor ObjectDetectorModel::preprocess_descriptor() const {
  return {"RGB", "0_1", "NCHW", "f32", "1", 16, session_input_dim(*session, 2, kDefaultObjectSide)};
}

Status ObjectDetectorModel::warm_up_object_model() const {
  thumbnails::RgbImage image;
  image.width = 64;
  image.height = 64;
  image.pixels.assign(64 * 64 * 3, 80);
  auto tensor = letterbox_to_tensor(image, session_input_dim(*session, 2, kDefaultObjectSide));
  if (!tensor) return Error{"empty yolo result"};
  auto ran = run_session(*session, std::move(tensor->first));
  if (!ran) return Error{ran.error().text()};
  if (ran->empty()) return Error{"yolo batch output invalid"};
  return Status::ok();
}

}  // namespace lumvane::models

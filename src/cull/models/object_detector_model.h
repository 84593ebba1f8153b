// The object detector wrapper's record and warm-up; its detection
// operations are built on the same record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "cull/models/model_capabilities.h"
#include "cull/models/ort_session.h"
#include "cull/models/preprocess_descriptor.h"

namespace lumvane::models {

// Built once per loaded bundle and only read afterwards.
struct ObjectDetectorModel {
  std::shared_ptr<SharedSession> session;
  std::int64_t registry_id = 0;
  ModelCapabilities capabilities;  // detection only

  std::string model_name() const { return "yolo_detect_v1"; }
  std::int64_t model_registry_id() const { return registry_id; }
  // "RGB", "0_1", "NCHW", "f32", "1", batch 16, the model's input side
  // (640 when the model leaves it open).
  PreprocessDescriptor preprocess_descriptor() const;

  // One run on a letterboxed 64 x 64 image of bytes 80; the session's text,
  // or "yolo batch output invalid" for an empty answer.
  Status warm_up_object_model() const;
};

using ObjectDetector = ObjectDetectorModel;

}  // namespace lumvane::models

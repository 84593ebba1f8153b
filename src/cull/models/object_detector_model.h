// The object detector: photos in, class-aware detections of the 80 COCO
// classes out. Each photo is letterboxed to the model's square input; the
// model answers [n, 84, N] (box centre and size in input pixels, then the
// 80 class scores of each of N anchors, channel-major).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cull/models/infer_backend.h"
#include "cull/models/model_capabilities.h"
#include "cull/models/object_detection.h"
#include "cull/models/ort_session.h"
#include "cull/models/preprocess.h"
#include "cull/models/preprocess_descriptor.h"

namespace lumvane::models {

inline constexpr float kObjectConfidenceThreshold = 0.35f;
inline constexpr float kObjectIouThreshold = 0.45f;
inline constexpr std::size_t kObjectClassCount = 80;
inline constexpr std::size_t kYoloChannels = 4 + kObjectClassCount;

// The class's COCO name; "object" for an id outside the table.
std::string_view coco_class_name(std::uint32_t class_id);

// One candidate before suppression; bbox in the pixels of the image given.
struct RawDetection {
  float confidence = 0;
  std::uint32_t class_id = 0;
  std::array<float, 4> bbox{};
};

// Class-aware suppression: by confidence, highest first (stable, so equal
// confidences keep anchor order); a kept box drops every later box of its
// class whose IoU with it is above 0.45.
std::vector<ObjectDetection> suppress_object_candidates(std::vector<RawDetection> candidates);

// The detections of one image from its slice of the output (84 x N values,
// channel-major): best class per anchor (the first strictly highest score),
// kept at 0.35 or more, mapped back through the letterbox and clamped to
// width x height, then suppressed. A slice that is not a whole number of 84
// channels gives none.
std::vector<ObjectDetection> decode_yolo_image(std::span<const float> values, const LetterboxParams& letterbox,
                                               std::uint32_t width, std::uint32_t height);

// One list per image from a run's output: "yolo batch output invalid" when
// its length is 0 or not a multiple of n, or when each image's values are
// whole 84-channel blocks but the shape is not [n, 84, N] (a transposed
// [n, N, 84] has the same length). Decodes min(letterbox, n, images) images.
Result<std::vector<std::vector<ObjectDetection>>> decode_yolo_output(const OutputTensor& output, std::size_t n,
                                                                     std::span<const LetterboxParams> letterbox,
                                                                     ImageRefs images);

// Images a run: the backend's target (4 on the CPU, else its batch hint in
// 1..16), the model's fixed batch when smaller, then the backend's limit
// (cuda 16, directml 8, coreml 4, cpu 4).
std::size_t object_chunk_size(const InferBackendChoice& backend, const BatchCapability& batch);

// Built once per loaded bundle and only read afterwards; shared between
// threads (the session serialises its own runs).
struct ObjectDetectorModel {
  std::shared_ptr<SharedSession> session;
  std::int64_t registry_id = 0;
  ModelCapabilities capabilities;  // detection only

  std::string model_name() const { return "yolo_detect_v1"; }
  std::int64_t model_registry_id() const { return registry_id; }
  // "RGB", "0_1", "NCHW", "f32", "1", batch 16, the model's input side
  // (640 when the model leaves it open).
  PreprocessDescriptor preprocess_descriptor() const;

  // The detections of one image, highest confidence first. Errors: those of
  // detect_objects_batch, "empty yolo result".
  Result<std::vector<ObjectDetection>> detect_objects(const thumbnails::RgbImage& image) const;

  // One list per image, in order, on the process's inference backend.
  Result<std::vector<std::vector<ObjectDetection>>> detect_objects_batch(ImageRefs images) const;

  // The same on the given backend. Images go in chunks of object_chunk_size;
  // a chunk whose tensor or decode fails is retried image by image, and the
  // first error of a single image ends the call. A model of fixed batch n
  // gets every chunk padded to n images, the padding's results dropped.
  // Errors: the session's text, "yolo batch output invalid", "yolo letterbox
  // failed" (an image with no pixels or a short buffer).
  Result<std::vector<std::vector<ObjectDetection>>> detect_objects_batch(ImageRefs images,
                                                                         const InferBackendChoice& backend) const;

  // Runs an (n, 3, S, S) tensor built from images and decodes it.
  Result<std::vector<std::vector<ObjectDetection>>> detect_objects_yolo(Tensor4 tensor,
                                                                        std::span<const LetterboxParams> letterbox,
                                                                        ImageRefs images, std::size_t n) const;

  // detect_objects on a 64 x 64 image of bytes 80; only its error matters.
  Status warm_up_object_model() const;

 private:
  std::uint32_t input_side() const;
};

using ObjectDetector = ObjectDetectorModel;

}  // namespace lumvane::models

// The face detector's pre- and post-processing: an RGB image into its
// 640 x 640 input (fitted into the top-left corner, the rest 0.0), and its
// per-stride score, box and key-point tables back into faces in the image's
// pixels, overlaps removed. Stateless; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cull/models/ort_session.h"
#include "thumbnails/decoded_image.h"

namespace lumvane::models {

inline constexpr std::uint32_t kScrfdSide = 640;
inline constexpr float kFaceScoreThreshold = 0.65f;
inline constexpr float kFaceOverlapThreshold = 0.4f;

struct ScrfdInput {
  Tensor4 tensor;  // (1, 3, 640, 640), planes R, G, B, values (v - 127.5) / 128
  // New height / image height: maps detector pixels back on both axes.
  float det_scale = 0;
  std::uint64_t alloc_ms = 0;
  std::uint64_t resize_ms = 0;
  std::uint64_t tensor_pack_ms = 0;  // always 0: resampling packs as it goes
};

// One face before overlap removal, in the pixels of the image given (not
// clamped to it). Key points: left eye, right eye, nose tip, left and right
// mouth corners (as seen in the image); all (0, 0) when the model gave none.
struct FaceDetection {
  std::array<float, 4> bbox{};  // x1, y1, x2, y2
  std::array<std::array<float, 2>, 5> points{};
  float score = 0;
};

// The detector input of a width x height RGB image, or none when a side is 0,
// the buffer is shorter than width x height x 3, or that size overflows.
std::optional<ScrfdInput> preprocess_scrfd(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                           std::uint32_t height);

// Faces of the outputs of one run, highest score first. Outputs are told
// apart by their last dimension (1 scores, 4 boxes, 10 key points) and
// matched to strides 8, 16, 32 by their row count, in any order. Never
// fails: missing or short outputs give fewer faces.
std::vector<FaceDetection> detect_faces_scrfd(std::span<const OutputTensor> outputs, float det_scale,
                                              float score_threshold, float overlap_threshold);

// Overlap removal: stable by score (NaN never ranks higher), a kept face
// drops every later one whose inclusive-pixel overlap is above the threshold.
std::vector<FaceDetection> nms_faces(std::vector<FaceDetection> faces, float overlap_threshold);

}  // namespace lumvane::models

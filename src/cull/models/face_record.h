// One face of one analysed image, as the face backends deliver it and the
// feature writer stores it. Positions are pixels of the analysed image, not
// clamped to it; optional fields stay absent until a step sets them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::models {

// Degrees.
struct HeadPose {
  float pitch = 0;
  float yaw = 0;
  float roll = 0;
};

// Gaze angles in degrees and the unit direction vector.
struct GazeEstimate {
  float yaw = 0;
  float pitch = 0;
  float dir_x = 0;
  float dir_y = 0;
  float dir_z = 0;
};

struct FaceRecord {
  std::array<float, 4> bbox{};  // x1, y1, x2, y2
  float det_score = 0;
  std::optional<std::array<std::array<float, 2>, 5>> landmarks;  // five (x, y) key points
  std::optional<float> area_ratio;
  std::optional<float> relative_prominence;
  std::optional<float> center_x;
  std::optional<float> center_y;
  std::optional<double> sharpness_score;
  std::optional<bool> eyes_closed;
  std::optional<float> eyes_ear;
  std::optional<std::string> eyes_source;  // "landmarker", "onnx106", "variance" or "none"
  std::optional<HeadPose> head_pose;
  std::optional<GazeEstimate> gaze;
  std::optional<std::vector<float>> embedding;
  std::optional<std::string> expression;
  std::optional<float> expression_confidence;
};

// The name the catalogue side gives the same record.
using AnalyzedFace = FaceRecord;

}  // namespace lumvane::models

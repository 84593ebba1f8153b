/*
 * Formats a face's pose, gaze and expression as fixed-decimal text for log lines, writing a dash
 * for each absent optional.
 */
#include "cull/models/face_log_text.h"

#include <cmath>
#include <cstdio>

namespace lumvane::models {

std::string fixed_decimals(double v, int decimals) {
  // Non-finite values are spelled out by hand, so the text never depends on how printf writes
  // them.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // The 64-byte buffer bounds the output; snprintf truncates longer results, such as very large
  // values.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string face_text_pose_gaze(const FaceRecord& face) {
  std::string out = "pose=";
  if (face.head_pose) {
    const HeadPose& p = *face.head_pose;
    out += "p:" + fixed_decimals(p.pitch, 1) + ",y:" + fixed_decimals(p.yaw, 1) + ",r:" + fixed_decimals(p.roll, 1);
  } else {
    out += "-";
  }
  out += " gaze=";
  if (face.gaze) {
    const GazeEstimate& g = *face.gaze;
    out += "y:" + fixed_decimals(g.yaw, 1) + ",p:" + fixed_decimals(g.pitch, 1) + " vec=" +
           fixed_decimals(g.dir_x, 3) + "," + fixed_decimals(g.dir_y, 3) + "," + fixed_decimals(g.dir_z, 3);
  } else {
    out += "-";
  }
  return out;
}

std::string face_text_expression(const FaceRecord& face) {
  if (!face.expression) return "expr=-";
  // For example, label "happy" with confidence 0.876 gives "expr=happy(0.88)".
  if (!face.expression_confidence) return "expr=" + *face.expression;
  return "expr=" + *face.expression + "(" + fixed_decimals(*face.expression_confidence, 2) + ")";
}

}  // namespace lumvane::models

// The texts the face analysis writes about one face in its log lines.
#pragma once

#include <optional>
#include <string>

#include "cull/models/face_record.h"

namespace lumvane::models {

// v with `decimals` digits after the point ("0.25"); "NaN", "inf", "-inf"
// for values that are not finite.
std::string fixed_decimals(double v, int decimals);

// "pose=p:P,y:Y,r:R" (1 decimal) or "pose=-", a space, then
// "gaze=y:Y,p:P vec=X,Y,Z" (1 and 3 decimals) or "gaze=-".
std::string face_text_pose_gaze(const FaceRecord& face);

// "expr=-", "expr=LABEL(C.CC)" or, without a confidence, "expr=LABEL".
std::string face_text_expression(const FaceRecord& face);

}  // namespace lumvane::models

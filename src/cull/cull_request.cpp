/*
 * Turns a cull request's preferences and a feature plan into JSON with camelCase keys, and decides
 * which analyses a run needs. ordered_json keeps the keys in the order they are assigned, so the
 * output text follows these functions. plan_cull_features works from the face and object models'
 * capabilities; of the request it reads only enable_neural_gaze. Each capability that is missing
 * adds a reason string to unsupported.
 */
#include "cull/cull_request.h"

#include <nlohmann/json.hpp>

namespace lumvane::cull {

nlohmann::ordered_json prefs_to_json(const StartCullRequest& r) {
  nlohmann::ordered_json j;
  j["albumId"] = r.album_id;
  j["enableSceneGrouping"] = r.enable_scene_grouping;
  j["enableFaces"] = r.enable_faces;
  j["enableObjects"] = r.enable_objects;
  j["enableClosedEyes"] = r.enable_closed_eyes;
  j["enablePersonGrouping"] = r.enable_person_grouping;
  j["groupingThreshold"] = r.grouping_threshold;
  j["overwriteXmp"] = r.overwrite_xmp;
  j["enableNeuralGaze"] = r.enable_neural_gaze;
  j["enableExposureAnalysis"] = r.enable_exposure_analysis;
  j["exposureSensitivity"] = r.exposure_sensitivity;
  return j;
}

nlohmann::ordered_json to_json(const FeaturePlan& plan) {
  nlohmann::ordered_json j;
  j["plannerVersion"] = plan.planner_version;
  j["needSceneEmbedding"] = plan.scene;
  j["needFaceDetection"] = plan.face_det;
  j["needFaceEmbedding"] = plan.face_emb;
  j["needEyeState"] = plan.eyes;
  j["needObjects"] = plan.objects;
  j["needNeuralGaze"] = plan.neural_gaze;
  j["unsupported"] = plan.unsupported;
  return j;
}

// Scene embedding is always planned. For example, a face model that has detection and eye state
// but no embedding gives face_det and eyes true, and unsupported holds only
// "face_embedding_deferred_or_unavailable".
FeaturePlan plan_cull_features(const std::optional<models::ModelCapabilities>& face,
                               const std::optional<models::ModelCapabilities>& object,
                               const StartCullRequest& request) {
  FeaturePlan plan;
  plan.scene = true;
  // Faces are embedded by the key-faces job after the cull, never here.
  plan.face_emb = false;
  // Neural gaze follows the request alone, whatever the models report.
  plan.neural_gaze = request.enable_neural_gaze;
  if (face) {
    plan.face_det = face->detection;
    plan.eyes = face->eye_state;
    if (!face->detection) plan.unsupported.push_back("face_missing_detection");
    if (!face->eye_state) plan.unsupported.push_back("face_missing_eye_state");
    if (!face->embedding) plan.unsupported.push_back("face_embedding_deferred_or_unavailable");
  } else {
    plan.unsupported.push_back("face_analyzer_unavailable");
  }
  // Objects are planned only when there is a detector and it can detect; each way of lacking one
  // adds its own reason.
  if (!object) {
    plan.unsupported.push_back("object_detector_unavailable");
  } else if (!object->detection) {
    plan.unsupported.push_back("object_missing_detection");
  } else {
    plan.objects = true;
  }
  return plan;
}

}  // namespace lumvane::cull

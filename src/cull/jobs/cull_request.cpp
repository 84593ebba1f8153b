/*
 * Parses and interprets a cull start. read_start_cull_request turns the front-end's JSON into a
 * StartCullRequest, and plan_cull_features combines that request with the face and object model
 * capabilities into a FeaturePlan. prefs_to_json and to_json turn both back into the JSON stored
 * with the run. parse_grouping_threshold maps the request's preset word to a distance, and
 * feature_plan_log_line renders the plan as one debug line.
 */
#include "cull/jobs/cull_request.h"

#include <iterator>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/unicode_case.h"
#include "base/unicode_trim.h"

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

FeaturePlan plan_cull_features(const std::optional<models::ModelCapabilities>& face,
                               const std::optional<models::ModelCapabilities>& object,
                               const StartCullRequest& request) {
  FeaturePlan plan;
  // Scene embedding is planned unconditionally. Of the request, only enable_neural_gaze is read,
  // and it is copied whatever models are loaded.
  plan.scene = true;
  // Faces are embedded by the key-faces job after the cull, never here.
  plan.face_emb = false;
  plan.neural_gaze = request.enable_neural_gaze;
  if (face) {
    plan.face_det = face->detection;
    // Eye analysis is not built yet: a run never claims it.
    plan.eyes = false;
    // Each missing capability adds one reason. A face model with detection but neither eye state
    // nor embedding gives face_det=true and two entries: "face_missing_eye_state" and
    // "face_embedding_deferred_or_unavailable".
    if (!face->detection) plan.unsupported.push_back("face_missing_detection");
    if (!face->eye_state) plan.unsupported.push_back("face_missing_eye_state");
    if (!face->embedding) plan.unsupported.push_back("face_embedding_deferred_or_unavailable");
  } else {
    plan.unsupported.push_back("face_analyzer_unavailable");
  }
  // Objects are planned only when an object model is loaded and reports detection; each of the two
  // missing cases adds its own reason.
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

namespace lumvane::cull {

namespace {

// The first six names of kRequestFields must be present in every request; the remaining five are
// optional.
constexpr std::size_t kRequiredRequestFields = 6;
constexpr const char* kRequestFields[] = {
    "albumId",           "enableSceneGrouping", "enableFaces",      "enableObjects",
    "enableClosedEyes",  "enablePersonGrouping", "groupingThreshold", "overwriteXmp",
    "enableNeuralGaze",  "enableExposureAnalysis", "exposureSensitivity"};
constexpr std::size_t kRequestFieldCount = std::size(kRequestFields);

// The request's field `index`: an object's member (absent: null pointer) or
// the array's element (past its end: null pointer). A present null is
// returned as it is, so its reader refuses it.
const nlohmann::json* request_field(const nlohmann::json& v, std::size_t index) {
  // An array is positional, with element i being field i. An 8-element array supplies albumId
  // through overwriteXmp, and the last three fields keep their defaults.
  if (v.is_array()) return index < v.size() ? &v[index] : nullptr;
  auto it = v.find(kRequestFields[index]);
  return it == v.end() ? nullptr : &*it;
}

}  // namespace

StartCullRequest read_start_cull_request(const nlohmann::json& v) {
  const std::string expected = "struct StartCullRequest with " + std::to_string(kRequestFieldCount) + " elements";
  if (v.is_array()) {
    // The length is checked before any field is read: 3 elements fail as too short and 12 as too
    // long, each with its own message.
    if (v.size() < kRequiredRequestFields) {
      throw base::JsonReadError("invalid length " + std::to_string(v.size()) + ", expected " + expected);
    }
    if (v.size() > kRequestFieldCount) {
      throw base::JsonReadError("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    }
  } else if (!v.is_object()) {
    base::throw_invalid_type(v, "struct StartCullRequest");
  }
  // The missing-field error can only come from an object, since an array that passed the length
  // check always holds the first six elements.
  auto required = [&](std::size_t i) -> const nlohmann::json& {
    const nlohmann::json* f = request_field(v, i);
    if (!f) throw base::JsonReadError(std::string("missing field `") + kRequestFields[i] + "`");
    return *f;
  };
  StartCullRequest r;
  r.album_id = base::read_i64(required(0));
  r.enable_scene_grouping = base::read_bool(required(1));
  r.enable_faces = base::read_bool(required(2));
  r.enable_objects = base::read_bool(required(3));
  r.enable_closed_eyes = base::read_bool(required(4));
  r.enable_person_grouping = base::read_bool(required(5));
  // Optional fields that are absent keep the StartCullRequest defaults, such as "balanced" for
  // both presets.
  if (const auto* f = request_field(v, 6)) r.grouping_threshold = base::read_string(*f);
  if (const auto* f = request_field(v, 7)) r.overwrite_xmp = base::read_bool(*f);
  if (const auto* f = request_field(v, 8)) r.enable_neural_gaze = base::read_bool(*f);
  if (const auto* f = request_field(v, 9)) r.enable_exposure_analysis = base::read_bool(*f);
  if (const auto* f = request_field(v, 10)) r.exposure_sensitivity = base::read_string(*f);
  return r;
}


float parse_grouping_threshold(std::string_view preset) {
  // "  Aggressive " trims and lower-cases to "aggressive" and yields 0.25, while "balanced" or a
  // misspelled word yields 0.10.
  const std::string word = base::to_lower_ascii(base::trim_unicode_whitespace(preset));
  if (word == "low") return 0.07F;
  if (word == "aggressive") return 0.25F;
  return 0.10F;
}

std::string unsupported_list_text(const std::vector<std::string>& unsupported) {
  std::string out = "[";
  for (std::size_t i = 0; i < unsupported.size(); ++i) {
    if (i > 0) out += ", ";
    // Items are written between quotes as they stand, so {"a", "b"} becomes ["a", "b"].
    out += '"' + unsupported[i] + '"';
  }
  return out + "]";
}

std::string feature_plan_log_line(const FeaturePlan& plan, const std::optional<std::string>& face_model,
                                  const std::optional<std::string>& object_model) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  return std::string("[cull] FeaturePlan scene=") + flag(plan.scene) + " face_det=" + flag(plan.face_det) +
         " face_emb=" + flag(plan.face_emb) + " eyes=" + flag(plan.eyes) + " objects=" + flag(plan.objects) +
         " neural_gaze=" + flag(plan.neural_gaze) + " face_model=" + face_model.value_or("-") +
         " object_model=" + object_model.value_or("-") + " unsupported=" + unsupported_list_text(plan.unsupported);
}

}  // namespace lumvane::cull

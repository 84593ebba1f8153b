// What a cull run is asked to do: the start request as the front-end sends
// it, and the feature plan derived from it and the loaded models.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cull/models/model_capabilities.h"

namespace lumvane::cull {

// The arguments of a cull start. The five enable switches are recorded with
// the run; the rest steer it.
struct StartCullRequest {
  std::int64_t album_id = 0;
  bool enable_scene_grouping = false;
  bool enable_faces = false;
  bool enable_objects = false;
  bool enable_closed_eyes = false;
  bool enable_person_grouping = false;
  std::string grouping_threshold = "balanced";
  bool overwrite_xmp = false;
  bool enable_neural_gaze = false;
  bool enable_exposure_analysis = false;
  std::string exposure_sensitivity = "balanced";
};

// Reads the request from a JSON object (unknown keys ignored, the six keys
// up to enablePersonGrouping required) or from an array of its values in
// field order (6 to 11 of them, missing trailing values taking their
// defaults). Throws base::JsonReadError with the reader's text: "missing
// field `albumId`", "invalid length 3, expected struct StartCullRequest with
// 11 elements", "invalid type: floating point `1.5`, expected i64", ...
StartCullRequest read_start_cull_request(const nlohmann::json& v);

// The scene-grouping distance threshold of a preset: trimmed of white space
// and lower-cased (ASCII), "low" gives 0.07, "aggressive" 0.25, anything
// else 0.10.
float parse_grouping_threshold(std::string_view preset);

// The request as stored with its run: all eleven keys, in the request's
// order. May throw nlohmann::json::type_error on dump for text that is not
// valid UTF-8.
nlohmann::ordered_json prefs_to_json(const StartCullRequest& request);

// Which features a run computes, fixed when the run starts.
struct FeaturePlan {
  std::string planner_version = "1";
  std::vector<std::string> unsupported;  // why a feature is missing
  bool scene = false;
  bool face_det = false;
  bool face_emb = false;
  bool eyes = false;
  bool objects = false;
  bool neural_gaze = false;
};

// {"plannerVersion", "needSceneEmbedding", "needFaceDetection",
// "needFaceEmbedding", "needEyeState", "needObjects", "needNeuralGaze",
// "unsupported"}, in this order.
nlohmann::ordered_json to_json(const FeaturePlan& plan);

// The plan for the loaded face and object models (none when the bundle has
// no such slot) and the request. Never fails; what cannot be computed is
// listed in unsupported.
FeaturePlan plan_cull_features(const std::optional<models::ModelCapabilities>& face,
                               const std::optional<models::ModelCapabilities>& object,
                               const StartCullRequest& request);

// "[cull] FeaturePlan scene=true face_det=... unsupported=[\"...\", ...]":
// the plan's six switches, the face and object model names ("-" when the
// slot is missing) and the warnings in brackets.
std::string feature_plan_log_line(const FeaturePlan& plan, const std::optional<std::string>& face_model,
                                  const std::optional<std::string>& object_model);

// The warnings as the logs write them: ["a", "b"], or [] when empty.
std::string unsupported_list_text(const std::vector<std::string>& unsupported);

}  // namespace lumvane::cull

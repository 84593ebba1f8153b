/*
 * Tests the pure helpers behind starting a cull. plan_cull_features combines the loaded face and
 * object model capabilities with the request into a feature plan. prefs_to_json serialises a
 * request, and cull_label_rating_color maps a label to a star rating and a colour. Plans and prefs
 * are compared as dumped JSON text, so the order of the fields is checked as well as their values.
 */
#include "cull/cull_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cull/cull_labels.h"

namespace lumvane::cull {
namespace {

using models::ModelCapabilities;

// Sets only the detection, embedding and eye-state flags that these cases vary; every other
// capability field keeps its default.
ModelCapabilities caps(bool detection, bool embedding, bool eye_state) {
  ModelCapabilities c;
  c.detection = detection;
  c.embedding = embedding;
  c.eye_state = eye_state;
  return c;
}

TEST(PlanCullFeatures, FollowsTheLoadedModelsAndListsWhatIsMissing) {
  struct Case {
    const char* name;
    std::optional<ModelCapabilities> face;
    std::optional<ModelCapabilities> object;
    bool neural_gaze;
    const char* want;
  };
  // In every case here, scene embedding is planned and face embedding is not. A missing model adds
  // an *_unavailable reason, and a model lacking a capability adds a *_missing_* reason while that
  // need stays false. A face model without embedding adds face_embedding_deferred_or_unavailable,
  // and eye state follows the face model's eye_state even without detection.
  const Case cases[] = {
      {"no models", std::nullopt, std::nullopt, false,
       R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":false,"needFaceEmbedding":false,)"
       R"("needEyeState":false,"needObjects":false,"needNeuralGaze":false,)"
       R"("unsupported":["face_analyzer_unavailable","object_detector_unavailable"]})"},
      {"everything", caps(true, true, true), caps(true, false, false), true,
       R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":true,"needFaceEmbedding":false,)"
       R"("needEyeState":true,"needObjects":true,"needNeuralGaze":true,"unsupported":[]})"},
      {"partial face pack, object model without detection", caps(false, false, true), caps(false, false, false),
       false,
       R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":false,"needFaceEmbedding":false,)"
       R"("needEyeState":true,"needObjects":false,"needNeuralGaze":false,"unsupported":["face_missing_detection",)"
       R"("face_embedding_deferred_or_unavailable","object_missing_detection"]})"},
      {"face pack without eyes", caps(true, true, false), std::nullopt, false,
       R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":true,"needFaceEmbedding":false,)"
       R"("needEyeState":false,"needObjects":false,"needNeuralGaze":false,)"
       R"("unsupported":["face_missing_eye_state","object_detector_unavailable"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartCullRequest request;
    // Only the neural gaze flag differs between cases; every other request field keeps its
    // default.
    request.enable_neural_gaze = c.neural_gaze;
    EXPECT_EQ(to_json(plan_cull_features(c.face, c.object, request)).dump(), c.want);
  }
}

TEST(StartCullRequest, PrefsJsonKeepsTheRequestsKeyOrder) {
  StartCullRequest r;
  r.album_id = 42;
  r.enable_scene_grouping = true;
  r.enable_faces = true;
  r.grouping_threshold = "aggressive";
  r.overwrite_xmp = true;
  r.enable_exposure_analysis = true;
  // Fields left unset still appear with their defaults, including exposureSensitivity "balanced".
  EXPECT_EQ(prefs_to_json(r).dump(),
            R"({"albumId":42,"enableSceneGrouping":true,"enableFaces":true,"enableObjects":false,)"
            R"("enableClosedEyes":false,"enablePersonGrouping":false,"groupingThreshold":"aggressive",)"
            R"("overwriteXmp":true,"enableNeuralGaze":false,"enableExposureAnalysis":true,)"
            R"("exposureSensitivity":"balanced"})");
}

TEST(CullLabels, LabelGivesRatingAndColour) {
  struct Case {
    const char* label;
    int rating;
    const char* color;
  };
  // Labels are trimmed and matched regardless of case. review gives 3 and Blue, rejected gives 1
  // and Red, and anything else, including empty or with a space inside, gives 5 and Green.
  const Case cases[] = {{" Review ", 3, "Blue"},     {"REJECTED", 1, "Red"},        {"selected", 5, "Green"},
                        {"closed_eyes", 5, "Green"}, {"", 5, "Green"},              {"\treview\n", 3, "Blue"},
                        {"re view", 5, "Green"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CullRatingColor got = cull_label_rating_color(c.label);
    EXPECT_EQ(got.rating, c.rating);
    EXPECT_EQ(got.color, c.color);
  }
}

}  // namespace
}  // namespace lumvane::cull

/*
 * Checks the cull request layer: how plan_cull_features turns optional face and object model
 * capabilities plus a StartCullRequest into a FeaturePlan, how a request is written to JSON and
 * read back, and how label and grouping-threshold presets are normalised. Most tests are tables
 * whose rows run under SCOPED_TRACE, so a failure names its row. Results are compared as dumped
 * JSON text, which pins key order and formatting as well as values. The reader test round-trips
 * input through read_start_cull_request and prefs_to_json, so a successful read and a refused one
 * share a single string comparison.
 */
#include "cull/jobs/cull_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "cull/scoring/cull_labels.h"

namespace lumvane::cull {
namespace {

using models::ModelCapabilities;

// Shorthand for a ModelCapabilities with the three flags set in argument order, so each table row
// fits on one line.
ModelCapabilities caps(bool detection, bool embedding, bool eye_state) {
  ModelCapabilities c;
  c.detection = detection;
  c.embedding = embedding;
  c.eye_state = eye_state;
  return c;
}

// Eyes are never planned while no eye analysis exists.
TEST(PlanCullFeatures, FollowsTheLoadedModelsAndListsWhatIsMissing) {
  // A std::nullopt face or object means no such model is loaded, which the expected plans report
  // as face_analyzer_unavailable or object_detector_unavailable in unsupported.
  struct Case {
    const char* name;
    std::optional<ModelCapabilities> face;
    std::optional<ModelCapabilities> object;
    bool neural_gaze;
    const char* want;
  };
  // In every row needSceneEmbedding is true, and needFaceEmbedding and needEyeState are false even
  // when caps report embedding and eye_state. Each missing capability adds a fixed code to
  // unsupported, face codes before object codes. For example, caps(false, false, true) for face
  // gives face_missing_detection and face_embedding_deferred_or_unavailable, and an object model
  // without detection adds object_missing_detection and leaves needObjects false.
  const Case cases[] = {
      {"no models", std::nullopt, std::nullopt, false,
       R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":false,"needFaceEmbedding":false,)"
       R"("needEyeState":false,"needObjects":false,"needNeuralGaze":false,)"
       R"("unsupported":["face_analyzer_unavailable","object_detector_unavailable"]})"},
      {"everything", caps(true, true, true), caps(true, false, false), true,
       R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":true,"needFaceEmbedding":false,)"
       R"("needEyeState":false,"needObjects":true,"needNeuralGaze":true,"unsupported":[]})"},
      {"partial face pack, object model without detection", caps(false, false, true), caps(false, false, false),
       false,
       R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":false,"needFaceEmbedding":false,)"
       R"("needEyeState":false,"needObjects":false,"needNeuralGaze":false,"unsupported":["face_missing_detection",)"
       R"("face_embedding_deferred_or_unavailable","object_missing_detection"]})"},
      {"face pack without eyes", caps(true, true, false), std::nullopt, false,
       R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":true,"needFaceEmbedding":false,)"
       R"("needEyeState":false,"needObjects":false,"needNeuralGaze":false,)"
       R"("unsupported":["face_missing_eye_state","object_detector_unavailable"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only enable_neural_gaze is set, and enable_faces and enable_objects keep their false
    // defaults. The expected face and object flags therefore show the plan following the loaded
    // models rather than those request switches.
    StartCullRequest request;
    request.enable_neural_gaze = c.neural_gaze;
    EXPECT_EQ(to_json(plan_cull_features(c.face, c.object, request)).dump(), c.want);
  }
}

// prefs_to_json writes keys in field order rather than alphabetically. Unset fields appear with
// their defaults (enableObjects false, exposureSensitivity "balanced"), so this one string pins
// both the order and the defaults.
TEST(StartCullRequest, PrefsJsonKeepsTheRequestsKeyOrder) {
  StartCullRequest r;
  r.album_id = 42;
  r.enable_scene_grouping = true;
  r.enable_faces = true;
  r.grouping_threshold = "aggressive";
  r.overwrite_xmp = true;
  r.enable_exposure_analysis = true;
  EXPECT_EQ(prefs_to_json(r).dump(),
            R"({"albumId":42,"enableSceneGrouping":true,"enableFaces":true,"enableObjects":false,)"
            R"("enableClosedEyes":false,"enablePersonGrouping":false,"groupingThreshold":"aggressive",)"
            R"("overwriteXmp":true,"enableNeuralGaze":false,"enableExposureAnalysis":true,)"
            R"("exposureSensitivity":"balanced"})");
}

// Labels are trimmed and compared without case. "review" gives rating 3 with Blue and "rejected"
// gives 1 with Red. Any other text, including "closed_eyes" and "re view" with an inner space,
// falls back to 5 with Green.
TEST(CullLabels, LabelGivesRatingAndColour) {
  struct Case {
    const char* label;
    int rating;
    const char* color;
  };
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

namespace lumvane::cull {
namespace {

// Parses the text, reads it as a request and writes it back with prefs_to_json, so a success shows
// the full prefs JSON with defaults filled in. A JsonReadError becomes "error: " followed by its
// message.
std::string read_text(const std::string& text) {
  try {
    StartCullRequest r = read_start_cull_request(nlohmann::json::parse(text));
    return prefs_to_json(r).dump();
  } catch (const base::JsonReadError& e) {
    return std::string("error: ") + e.what();
  }
}

// read_start_cull_request accepts either an object keyed by name or a positional array. The six
// keys albumId through enablePersonGrouping are required, and the other five take defaults.
// Unknown keys are ignored. Types are strict: 7.0 is refused where an integer is expected, and
// null is refused even for a defaulted text. Text such as "LOW" is kept as given, not normalised.
TEST(ReadStartCullRequest, ReadsObjectsAndArraysAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // Tail of the expected JSON when only the six required values are given: the five optional
  // fields at their defaults.
  const std::string defaults =
      R"("groupingThreshold":"balanced","overwriteXmp":false,"enableNeuralGaze":false,)"
      R"("enableExposureAnalysis":false,"exposureSensitivity":"balanced"})";
  // Array elements map to fields in prefs order, so [7,true,true,true,true,false] fills albumId
  // through enablePersonGrouping. The eight-element row adds groupingThreshold and overwriteXmp.
  // Three elements is refused with a message naming 11, the field count, and twelve is refused as
  // too long. Error texts are compared verbatim.
  const Case cases[] = {
      {"object, defaults filled in, unknown key ignored",
       R"({"albumId":7,"enableSceneGrouping":true,"enableFaces":false,"enableObjects":true,)"
       R"("enableClosedEyes":false,"enablePersonGrouping":true,"somethingNew":[1]})",
       R"({"albumId":7,"enableSceneGrouping":true,"enableFaces":false,"enableObjects":true,)"
       R"("enableClosedEyes":false,"enablePersonGrouping":true,)" + defaults},
      {"object with every key",
       R"({"exposureSensitivity":"LOW","albumId":7,"enableSceneGrouping":true,"enableFaces":true,)"
       R"("enableObjects":true,"enableClosedEyes":true,"enablePersonGrouping":true,"groupingThreshold":"low",)"
       R"("overwriteXmp":true,"enableNeuralGaze":true,"enableExposureAnalysis":true})",
       R"({"albumId":7,"enableSceneGrouping":true,"enableFaces":true,"enableObjects":true,)"
       R"("enableClosedEyes":true,"enablePersonGrouping":true,"groupingThreshold":"low","overwriteXmp":true,)"
       R"("enableNeuralGaze":true,"enableExposureAnalysis":true,"exposureSensitivity":"LOW"})"},
      {"array of the six required values", R"([7,true,true,true,true,false])",
       R"({"albumId":7,"enableSceneGrouping":true,"enableFaces":true,"enableObjects":true,)"
       R"("enableClosedEyes":true,"enablePersonGrouping":false,)" + defaults},
      {"array of eight", R"([7,true,true,true,true,true,"aggressive",true])",
       R"({"albumId":7,"enableSceneGrouping":true,"enableFaces":true,"enableObjects":true,)"
       R"("enableClosedEyes":true,"enablePersonGrouping":true,"groupingThreshold":"aggressive","overwriteXmp":true,)"
       R"("enableNeuralGaze":false,"enableExposureAnalysis":false,"exposureSensitivity":"balanced"})"},
      {"array too short", R"([7,true,true])", "error: invalid length 3, expected struct StartCullRequest with 11 elements"},
      {"array too long", R"([7,true,true,true,true,true,"low",true,true,true,"low",1])",
       "error: invalid length 12, expected fewer elements in array"},
      {"missing required key", R"({"albumId":7,"enableSceneGrouping":true})", "error: missing field `enableFaces`"},
      {"float for an integer",
       R"({"albumId":7.0,"enableSceneGrouping":true,"enableFaces":true,"enableObjects":true,)"
       R"("enableClosedEyes":true,"enablePersonGrouping":true})",
       "error: invalid type: floating point `7.0`, expected i64"},
      {"null for a defaulted text",
       R"({"albumId":7,"enableSceneGrouping":true,"enableFaces":true,"enableObjects":true,)"
       R"("enableClosedEyes":true,"enablePersonGrouping":true,"groupingThreshold":null})",
       "error: invalid type: null, expected a string"},
      {"not a record", R"("7")", "error: invalid type: string \"7\", expected struct StartCullRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_text(c.text), c.want);
  }
}

// Presets are trimmed and compared without case: "low" gives 0.07 and "aggressive" gives 0.25. Any
// other text, whether "balanced", "lowest" or "l o w", gives 0.10. EXPECT_EQ on floats is exact,
// so the parser must produce these float values bit for bit.
TEST(GroupingThreshold, PresetsAreTrimmedAndCaseBlind) {
  struct Case {
    const char* preset;
    float want;
  };
  const Case cases[] = {{" LOW ", 0.07F},   {"low", 0.07F},    {"Aggressive", 0.25F}, {"\taggressive\n", 0.25F},
                        {"balanced", 0.10F}, {"", 0.10F},       {"lowest", 0.10F},     {"l o w", 0.10F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    EXPECT_EQ(parse_grouping_threshold(c.preset), c.want);
  }
  // A default-constructed request's grouping_threshold must map to the balanced value, matching
  // its serialised default "balanced".
  EXPECT_EQ(parse_grouping_threshold(StartCullRequest{}.grouping_threshold), 0.10F);
}

// The log line prints the plan flags in a fixed order, then the face and object model names (or -
// when absent), then unsupported as a quoted, comma-separated list. An empty list prints as [].
TEST(FeaturePlanLogLine, NamesTheModelsAndQuotesTheWarnings) {
  const FeaturePlan none = plan_cull_features(std::nullopt, std::nullopt, {});
  EXPECT_EQ(feature_plan_log_line(none, std::nullopt, std::nullopt),
            "[cull] FeaturePlan scene=true face_det=false face_emb=false eyes=false objects=false neural_gaze=false "
            "face_model=- object_model=- unsupported=[\"face_analyzer_unavailable\", \"object_detector_unavailable\"]");
  StartCullRequest gaze;
  gaze.enable_neural_gaze = true;
  // The face capabilities claim embedding and eye state, yet the line still shows face_emb=false
  // and eyes=false, as in the planner rows above. neural_gaze=true follows the request flag set
  // just before.
  const FeaturePlan full = plan_cull_features(models::ModelCapabilities{.detection = true, .embedding = true, .eye_state = true},
                                              models::ModelCapabilities{.detection = true}, gaze);
  EXPECT_EQ(feature_plan_log_line(full, "facepack", "yolo_detect_v1"),
            "[cull] FeaturePlan scene=true face_det=true face_emb=false eyes=false objects=true neural_gaze=true "
            "face_model=facepack object_model=yolo_detect_v1 unsupported=[]");
}

}  // namespace
}  // namespace lumvane::cull

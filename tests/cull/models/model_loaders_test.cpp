/*
 * Tests the loaders that turn registry rows plus files under an application data folder into
 * scene, face, object and expression models, and the pure choices behind them. Each fixture test
 * gets a fresh ModelFolder in a temporary directory and an emptied debug log. A test places small
 * generated models where the loaders read, calls a loader, then checks both the returned fields
 * and the exact log lines the loader wrote. Table tests cover batch planning, face row choice and
 * face backend selection without touching files. The landmarker fallback test also needs the
 * environment variable set through ScopedEnv.
 */
#include "cull/models/model_loaders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/debug_log.h"
#include "cull/models/face_pack_backend.h"
#include "model_folder_fixture.h"

namespace lumvane::models {
namespace {

namespace fs = std::filesystem;
using testing_fixture::full_registry;
using testing_fixture::log_lines_starting;
using testing_fixture::ModelFolder;
using testing_fixture::registry_row;

// Sets an environment variable for one test body; tests run on one thread.
class ScopedEnv {
 public:
  // Overwrite flag 1 replaces any value already set. The destructor unsets the variable rather
  // than restoring an earlier value. name_ keeps the caller's pointer, so the string passed in
  // must outlive this object; the literals used here do.
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

class ModelLoadersTest : public ::testing::Test {
 protected:
  // Log assertions compare whole lists of matching lines, so lines left by an earlier test would
  // break them.
  void SetUp() override { base::clear_debug_logs(); }
  ModelFolder folder_;
};

// requested comes from the backend and its hint, and effective is requested cut down to a fixed
// batch size. For example, cpu with fixed 8 keeps 4 because a larger fixed size never raises it,
// and fixed 0 is counted as 1. cuda caps a hint of 40 at 16, and directml turns a hint of 0 into
// 1.
TEST(SceneBatchPlan, FollowsTheBackendAndTheModelsBatchDimension) {
  struct Case {
    const char* name;
    InferBackend backend;
    std::uint32_t hint;
    BatchCapability batch;
    std::uint32_t requested, effective;
  };
  const Case cases[] = {
      {"cpu, dynamic", InferBackend::Cpu, 8, BatchCapability::any(), 4, 4},
      {"cpu, fixed 1", InferBackend::Cpu, 8, BatchCapability::fixed(1), 4, 1},
      {"cpu, fixed 8", InferBackend::Cpu, 8, BatchCapability::fixed(8), 4, 4},
      {"cpu, fixed 0 counts as 1", InferBackend::Cpu, 8, BatchCapability::fixed(0), 4, 1},
      {"cuda, dynamic", InferBackend::Cuda, 16, BatchCapability::any(), 16, 16},
      {"cuda, hint above 16", InferBackend::Cuda, 40, BatchCapability::any(), 16, 16},
      {"directml, hint 0 counts as 1", InferBackend::DirectMl, 0, BatchCapability::any(), 1, 1},
      {"directml, fixed 4", InferBackend::DirectMl, 16, BatchCapability::fixed(4), 16, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneBatchPlan plan = plan_scene_batch({c.backend, c.hint}, c.batch);
    EXPECT_EQ(plan.requested, c.requested);
    EXPECT_EQ(plan.effective, c.effective);
  }
}

// Both files are placed at the same scene path in turn, each overwriting the last. Each pass
// therefore loads a different model and appends one "[scene]" log line, which the final check
// expects in loop order.
TEST_F(ModelLoadersTest, SceneLoaderReadsTheBatchAndWidthFromTheModel) {
  struct Case {
    const char* file;
    std::uint32_t effective;
    const char* capability;
  };
  for (const Case& c : {Case{"conv224.onnx", 4, "Dynamic"}, Case{"conv224_fixed1.onnx", 1, "Fixed(1)"}}) {
    SCOPED_TRACE(c.file);
    folder_.place("scene", c.file);
    auto scene = load_scene_model(full_registry(), folder_.app_data());
    ASSERT_TRUE(scene) << scene.message();
    const SceneModel& m = **scene;
    EXPECT_EQ(m.backend_target, 4u);  // this machine decides the cpu backend
    EXPECT_EQ(m.effective_batch, c.effective);
    EXPECT_EQ(tensor_dim_text(m.batch_capability), c.capability);
    EXPECT_EQ(m.registry_id, 1);
    EXPECT_TRUE(m.capabilities.embed);
    EXPECT_FALSE(m.capabilities.detection);
    const PreprocessDescriptor& p = m.preprocess_descriptor();
    // Five descriptor fields are joined so that one comparison checks colour order, normalisation,
    // layout, element type and version together.
    EXPECT_EQ(p.colour_order + p.normalisation + p.layout + p.element_type + p.version, "RGBimagenetNCHWf321");
    EXPECT_EQ(p.batch, c.effective);
    EXPECT_EQ(p.input_size, 224u);

    // The embedding width is the model's (16 here), normalised.
    ASSERT_TRUE(m.warm_up_scene_model());
    // A uniform grey image of 300 by 200, deliberately not the 224 input size. Five copies are
    // sent against an effective batch of 4 or 1, and the call must still return one embedding per
    // image.
    thumbnails::RgbImage image{300, 200, std::vector<std::uint8_t>(300 * 200 * 3, 90)};
    const thumbnails::RgbImage* images[] = {&image, &image, &image, &image, &image};
    auto embedded = m.embed_scene_batch(images);
    ASSERT_TRUE(embedded) << embedded.message();
    ASSERT_EQ(embedded->size(), 5u);
    EXPECT_EQ(embedded->back().dim, 16u);
  }
  // One line per loop pass in pass order, which shows the loader logs every load it makes.
  EXPECT_EQ(log_lines_starting("[scene] "),
            (std::vector<std::string>{"[scene] batch_capability=Dynamic effective=4 backend_target=4",
                                      "[scene] batch_capability=Fixed(1) effective=1 backend_target=4"}));
}

// The first call finds no file and only a research-only row, yet reports the registry. This shows
// the approved-row check runs before the file check. The second call has an approved row and no
// placed file, so it gets the missing-file error with the scene path.
TEST_F(ModelLoadersTest, SceneLoaderFailsWithoutAnApprovedRowOrAFile) {
  const fs::path path = scene_model_path(folder_.app_data());
  auto no_row = load_scene_model({registry_row(1, "scene", "scene", LicenseStatus::ResearchOnly)}, folder_.app_data());
  ASSERT_FALSE(no_row);
  EXPECT_EQ(no_row.message(), "no approved scene ONNX model in registry");
  auto no_file = load_scene_model(full_registry(), folder_.app_data());
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.message(), "model file missing: " + path.string());
}

// Ranking is the name "facepack" in any letter case, then "buffalo_m" in any case, then the first
// approved face row in read order. Rows that are not approved, or whose role is not "face", are
// never chosen, even when they carry the pack's name.
TEST(FaceRowChoice, PrefersThePackByNameThenBuffaloThenReadOrder) {
  struct Case {
    const char* name;
    std::vector<ModelRegistryEntry> rows;
    std::optional<std::int64_t> chosen;
  };
  const Case cases[] = {
      {"the pack's name beats read order, in any case",
       {registry_row(1, "buffalo_m", "face"), registry_row(2, "FACEPACK", "face")}, 2},
      {"buffalo_m beats an unnamed row", {registry_row(1, "other", "face"), registry_row(2, "Buffalo_M", "face")}, 2},
      {"else the first approved face row", {registry_row(1, "scene", "scene"), registry_row(2, "a", "face"),
                                            registry_row(3, "b", "face")}, 2},
      {"unapproved rows are skipped",
       {registry_row(1, "facepack", "face", LicenseStatus::Blocked), registry_row(2, "x", "face")}, 2},
      {"no approved face row", {registry_row(1, "facepack", "object")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = choose_face_row(c.rows);
    // Maps the returned row to its id so a missing row and a wrong id both fail in one comparison.
    EXPECT_EQ(row ? std::optional<std::int64_t>(row->id) : std::nullopt, c.chosen);
  }
}

// Letter case is ignored, but surrounding spaces are not trimmed, so " mediapipe" falls to the
// face pack. An unset value also selects the face pack.
TEST(FaceBackendKind, OnlyTheLandmarkerNamesSelectTheLandmarker) {
  EXPECT_EQ(face_backend_kind_from("MediaPipe"), FaceBackendKind::Landmarker);
  EXPECT_EQ(face_backend_kind_from("LANDMARKER"), FaceBackendKind::Landmarker);
  EXPECT_EQ(face_backend_kind_from("onnx"), FaceBackendKind::FacePack);
  EXPECT_EQ(face_backend_kind_from(" mediapipe"), FaceBackendKind::FacePack);
  EXPECT_EQ(face_backend_kind_from(std::nullopt), FaceBackendKind::FacePack);
}

// The variable asks for the landmarker, and both ways it can fail still yield the face pack
// backend with one warning line. The cases must run in this order because the task file placed in
// the second case is never removed. The registry row is named "facepack" while the backend reports
// the pack as buffalo_m.
TEST_F(ModelLoadersTest, AskedForTheLandmarkerTheLoaderFallsBackToTheFacePack) {
  folder_.place_full_set();
  const fs::path task = landmarker_task_path(folder_.app_data());
  ScopedEnv env("LUMVANE_FACE_BACKEND", "MediaPipe");
  struct Case {
    const char* name;
    bool task_present;
    std::string error;
  };
  const Case cases[] = {
      {"no task file", false, "model file missing: " + task.string()},
      {"the library is missing", true, "FaceLandmarker build: face landmarker library is not available on this platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so each case sees only its own fallback and selection lines.
    base::clear_debug_logs();
    // A generated model stands at the task path only so the file check passes and loading reaches
    // the library.
    if (c.task_present) folder_.place("landmarker", "pooled_any.onnx");
    auto face = load_face_backend(full_registry(), folder_.app_data(), true);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->pack_name(), "buffalo_m");
    EXPECT_EQ(log_lines_starting("[models] landmarker load failed"),
              std::vector<std::string>{"[models] landmarker load failed (" + c.error +
                                       "); falling back to the face pack backend"});
    EXPECT_EQ(log_lines_starting("[models] face select registry=facepack").size(), 1u);
  }
}

// Recognition is optional: without it the backend still loads, reports no embedding and a null
// recognition session, and logs "rec_ep=-". Detection, landmarks and eye state remain, and warm-up
// still succeeds.
TEST_F(ModelLoadersTest, FacePackBackendReportsWhatThePackHolds) {
  folder_.place_full_set();
  folder_.remove("recognition");
  auto face = load_face_backend(full_registry(), folder_.app_data(), true);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->model_registry_id(), 2);
  EXPECT_EQ(face->recognition_session(), nullptr);
  const ModelCapabilities caps = face->capabilities();
  EXPECT_TRUE(caps.detection && caps.landmarks && caps.eye_state);
  EXPECT_FALSE(caps.embedding);
  EXPECT_FALSE(face->has_landmarker_eyes());
  EXPECT_TRUE(face->defers_eyes());
  EXPECT_EQ(face->preprocess_descriptor().input_size, 640u);
  EXPECT_EQ(log_lines_starting("[face] loaded pack="),
            std::vector<std::string>{"[face] loaded pack=buffalo_m det=detector.model det_ep=gpu_conservative "
                                     "rec_ep=- lmk_ep=gpu has_rec=false has_lmk=true has_lm_eyes=false "
                                     "(MediaPipe eyes=CPU)"});
  EXPECT_TRUE(face->warm_up());
}

// Unlike recognition, a missing detector makes the whole backend null. The failure line names both
// the registry row and the pack directory.
TEST_F(ModelLoadersTest, FacePackWithoutADetectorLeavesTheSlotEmpty) {
  folder_.place_full_set();
  folder_.remove("detector");
  const fs::path dir = face_pack_dir(folder_.app_data());
  EXPECT_EQ(load_face_backend(full_registry(), folder_.app_data(), true), nullptr);
  EXPECT_EQ(log_lines_starting("[models] face load failed"),
            std::vector<std::string>{"[models] face load failed registry=facepack dir=" + dir.string() +
                                     ": face pack missing det blob under " + dir.string()});
}

// A task file that is not a real landmarker breaks only the eyes pool; the backend still loads
// with has_lm_eyes=false. Recognition is present here, so the log shows rec_ep=gpu and
// has_rec=true.
TEST_F(ModelLoadersTest, ALandmarkerTaskThatMakesNoLandmarkerLeavesNoEyesPool) {
  folder_.place_full_set();
  folder_.place("landmarker", "pooled_any.onnx");
  auto face = load_face_backend(full_registry(), folder_.app_data(), true);
  ASSERT_NE(face, nullptr);
  EXPECT_FALSE(face->has_landmarker_eyes());
  EXPECT_EQ(log_lines_starting("[face] face_landmarker eyes pool load failed").size(), 1u);
  EXPECT_EQ(log_lines_starting("[face] loaded pack=buffalo_m det=detector.model det_ep=gpu_conservative rec_ep=gpu "
                               "lmk_ep=gpu has_rec=true has_lmk=true has_lm_eyes=false")
                .size(),
            1u);
}

// The licence is checked at warm-up, not only by the loader, so a backend built straight from
// Parts with a research-only licence refuses to run. The error names buffalo_m even though these
// parts set no name.
TEST_F(ModelLoadersTest, AFaceBackendFromAnUnclearedRowRefusesToWork) {
  folder_.place_full_set();
  FacePackBackend::Parts parts;
  parts.license = LicenseStatus::ResearchOnly;
  parts.detector = *load_ort_session(installed_model_path(folder_.app_data(), "detector"), SessionMode::CpuBasic, 0);
  FacePackBackend backend(parts);
  auto warmed = backend.warm_up();
  ASSERT_FALSE(warmed);
  EXPECT_EQ(warmed.error().text(), "model not licensed for production: buffalo_m license_status=research_only");
}

// With wanted set to false, or with no face row at all, the loaders return null and write nothing.
// The object loader does log a missing row when it is wanted.
TEST_F(ModelLoadersTest, FaceAndObjectLoadersSayNothingWhenNotWanted) {
  folder_.place_full_set();
  EXPECT_EQ(load_face_backend(full_registry(), folder_.app_data(), false), nullptr);
  EXPECT_EQ(load_object_model(full_registry(), folder_.app_data(), false), nullptr);
  EXPECT_EQ(load_face_backend({registry_row(1, "scene", "scene")}, folder_.app_data(), true), nullptr);
  EXPECT_TRUE(base::get_debug_logs().empty());
}

// The object model reports the fixed name yolo_detect_v1 whatever the registry row is called. It
// logs a skip for a missing row and a failure for a file the runtime cannot load.
TEST_F(ModelLoadersTest, ObjectLoaderLogsAMissingRowOrABrokenFile) {
  folder_.place_full_set();
  auto object = load_object_model(full_registry(), folder_.app_data(), true);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->model_registry_id(), 3);
  EXPECT_TRUE(object->capabilities.detection);
  EXPECT_EQ(object->model_name(), "yolo_detect_v1");
  EXPECT_TRUE(object->warm_up_object_model());

  EXPECT_EQ(load_object_model({registry_row(1, "scene", "scene")}, folder_.app_data(), true), nullptr);
  EXPECT_EQ(log_lines_starting("[models] object load skipped"),
            std::vector<std::string>{"[models] object load skipped: no approved object model in registry"});

  const fs::path path = object_model_path(folder_.app_data());
  // Truncates the installed object model and replaces it with text, so the file exists but cannot
  // be parsed.
  std::ofstream(path, std::ios::trunc) << "not a model";
  EXPECT_EQ(load_object_model(full_registry(), folder_.app_data(), true), nullptr);
  auto failed = log_lines_starting("[models] object load failed");
  ASSERT_EQ(failed.size(), 1u);
  // Only the prefix is checked, because the rest of the message comes from the ONNX runtime's own
  // error text.
  EXPECT_TRUE(failed[0].starts_with("[models] object load failed registry=object path=" + path.string() +
                                    ": ort load " + path.string() + ": "))
      << failed[0];
}

// The expression slot reads no registry; only the file's presence decides. The pool holds two
// separate sessions, does not run one crop at a time, and starts its counter next at 0. The ready
// line carries the fixed id hsemotion_enet_b2_8.
TEST_F(ModelLoadersTest, ExpressionSlotHoldsTwoCpuSessionsOrNothing) {
  const fs::path path = expression_model_path(folder_.app_data());
  EXPECT_EQ(load_expression_slot(folder_.app_data()), nullptr);
  EXPECT_EQ(log_lines_starting("[models] expression load skipped"),
            std::vector<std::string>{"[models] expression load skipped path=" + path.string() +
                                     ": model file missing: " + path.string()});
  folder_.place_expression("pooled_any.onnx");
  auto expression = load_expression_slot(folder_.app_data());
  ASSERT_NE(expression, nullptr);
  EXPECT_NE(expression->pool->sessions[0], expression->pool->sessions[1]);
  EXPECT_FALSE(expression->pool->one_crop_per_run);
  EXPECT_EQ(expression->pool->next.load(), 0u);
  EXPECT_EQ(log_lines_starting("[models] expression ready"),
            std::vector<std::string>{"[models] expression ready id=hsemotion_enet_b2_8 path=" + path.string()});
}

}  // namespace
}  // namespace lumvane::models

/*
 * Tests model loading. run_preload_scope runs slot loaders two at a time, starting the next as one
 * ends, and returns one result per loader in input order. bundle_from_slot_results turns those
 * results into a bundle or the first error by slot order, and required_slot_missing decides when
 * an empty face or object slot is an error. The fixture tests drive the shared preloaded bundle
 * cell through preload_models, active_model_bundle and preload_active_model_bundle against a model
 * folder and catalogue, with the bootstrap flags forced ready. Schedules are checked through a
 * Timeline of marks, and reuse through counts of debug log lines.
 */
#include "cull/models/active_model_bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/debug_log.h"
#include "cull/models/bootstrap_state.h"
#include "cull/models/preload_scope.h"
#include "db/open_db.h"
#include "model_folder_fixture.h"

namespace lumvane::models {
namespace {

namespace fs = std::filesystem;
using testing_fixture::log_lines_starting;
using testing_fixture::ModelFolder;
using testing_fixture::registry_row;

// What the instrumented loaders did, in order, with waits that give up after
// a deadline so a wrong schedule fails instead of hanging.
class Timeline {
 public:
  // Appends under the lock, then notifies after releasing it, so woken waiters can take the mutex
  // at once.
  void mark(const std::string& what) {
    {
      std::lock_guard lock(mu_);
      marks_.push_back(what);
    }
    cv_.notify_all();
  }
  // Returns false if the mark has not appeared within five seconds. A mark already present returns
  // true at once, because the predicate is checked before waiting.
  bool wait_for(const std::string& what) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5),
                        [&] { return std::find(marks_.begin(), marks_.end(), what) != marks_.end(); });
  }
  // Index of the first matching mark, or the number of marks when it is absent, so a missing mark
  // compares as later than every present one.
  std::ptrdiff_t at(const std::string& what) {
    std::lock_guard lock(mu_);
    return std::find(marks_.begin(), marks_.end(), what) - marks_.begin();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> marks_;  // guarded by mu_
};

// Builds a loader that marks its start, waits for each named mark in turn, marks its end and
// returns an empty face backend. A wait that times out returns an Error naming the mark, so a
// wrong schedule shows up as a failed result. t is captured by reference and must outlive the
// loaders, while name and waits are copied.
SlotLoader instrumented(ModelSlot slot, Timeline& t, const std::string& name, std::vector<std::string> waits) {
  return {slot, [&t, name, waits]() -> Result<SlotContent> {
            t.mark(name + " start");
            for (const auto& w : waits)
              if (!t.wait_for(w)) return Error{name + " never saw " + w};
            t.mark(name + " end");
            return SlotContent(std::shared_ptr<const FaceBackend>());
          }};
}

TEST(PreloadScope, RunsTwoLoadersAtATimeAndStartsTheNextAsOneEnds) {
  Timeline t;
  std::vector<SlotLoader> loaders;
  // Scene and face can only end if both run at once; face waits for the
  // object loader, which can only start once scene has ended.
  loaders.push_back(instrumented(ModelSlot::Scene, t, "scene", {"face start"}));
  loaders.push_back(instrumented(ModelSlot::Face, t, "face", {"scene start", "object start"}));
  loaders.push_back(instrumented(ModelSlot::Object, t, "object", {}));
  loaders.push_back(instrumented(ModelSlot::Expression, t, "expression", {}));
  auto results = run_preload_scope(std::move(loaders));
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) EXPECT_TRUE(r) << r.message();
  // at() returns positions in the mark list, so these compare order. Object starts after scene
  // ended and before face ended, which shows that the slot freed by scene is refilled while face
  // still runs.
  EXPECT_GT(t.at("object start"), t.at("scene end"));
  EXPECT_LT(t.at("object start"), t.at("face end"));
  // Expression is the fourth loader, so it can only start once face or object has ended.
  EXPECT_GT(t.at("expression start"), std::min(t.at("face end"), t.at("object end")));
  // The debug log is not cleared in this test, so only the latest elapsed line is checked for the
  // loader count.
  auto elapsed = log_lines_starting("[models] parallel preload elapsed_ms=");
  ASSERT_FALSE(elapsed.empty());
  EXPECT_TRUE(elapsed.back().ends_with(" loaders=4")) << elapsed.back();
}

// An exception escaping a loader is stored as an error result at that loader's index, with the
// fixed text checked below. Errors are ranked by slot position, not by when they happened, so the
// later scene error still wins.
TEST(PreloadScope, TheFirstErrorInSlotOrderWinsAndAThrowingLoaderIsReported) {
  Timeline t;
  std::vector<SlotLoader> loaders;
  // The scene loader fails only after the object loader has thrown.
  loaders.push_back({ModelSlot::Scene, [&t]() -> Result<SlotContent> {
                       // The wait result is ignored. If the mark never came, scene would still
                       // fail after the timeout with the same text.
                       t.wait_for("object threw");
                       return Error{"no approved scene ONNX model in registry"};
                     }});
  loaders.push_back({ModelSlot::Face, []() -> Result<SlotContent> {
                       return SlotContent(std::shared_ptr<const FaceBackend>());
                     }});
  loaders.push_back({ModelSlot::Object, [&t]() -> Result<SlotContent> {
                       t.mark("object threw");
                       throw std::runtime_error("boom");
                     }});
  loaders.push_back({ModelSlot::Expression, []() -> Result<SlotContent> {
                       return SlotContent(std::shared_ptr<const ExpressionClassifier>());
                     }});
  auto results = run_preload_scope(std::move(loaders));
  ASSERT_EQ(results.size(), 4u);
  ASSERT_FALSE(results[2]);
  EXPECT_EQ(results[2].message(), "preload worker panicked");
  auto bundle = bundle_from_slot_results(std::move(results));
  ASSERT_FALSE(bundle);
  EXPECT_EQ(bundle.message(), "no approved scene ONNX model in registry");
}

// required_slot_missing reports an empty face or object slot only when that role is wanted and the
// registry has an approved row for it. The result names the missing roles joined with + in
// face-then-object order, or nullopt when nothing is missing. A Blocked face row does not count as
// approved.
TEST(RequiredSlots, AnEmptyWantedSlotIsMissingOnlyWhenTheRegistryApprovesIt) {
  const std::vector<ModelRegistryEntry> both = {registry_row(1, "facepack", "face"), registry_row(2, "object", "object")};
  const std::vector<ModelRegistryEntry> none = {registry_row(1, "facepack", "face", LicenseStatus::Blocked)};
  struct Case {
    const char* name;
    const std::vector<ModelRegistryEntry>* rows;
    bool want_face, want_object;
    std::optional<std::string> missing;
  };
  const Case cases[] = {
      {"both wanted and approved", &both, true, true, "face+object"},
      {"face only wanted", &both, true, false, "face"},
      {"object only wanted", &both, false, true, "object"},
      {"nothing wanted", &both, false, false, std::nullopt},
      {"no approved rows", &none, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(required_slot_missing(ActiveModelBundle{}, *c.rows, c.want_face, c.want_object), c.missing);
  }
}

class ActiveModelBundleTest : public ::testing::Test {
 protected:
  // Every test starts with an empty preloaded cell, cleared debug logs, bootstrap marked ready and
  // finished, and a full model set in the folder. TearDown clears the cell and the flags again,
  // since these free functions act on shared state that would otherwise carry into other tests.
  void SetUp() override {
    base::clear_debug_logs();
    clear_preloaded_models();
    set_models_bootstrap_ready(true);
    set_models_bootstrap_finished(true);
    folder_.place_full_set();
  }
  void TearDown() override {
    clear_preloaded_models();
    set_models_bootstrap_ready(false);
    set_models_bootstrap_finished(false);
  }

  void sql(const std::string& statement) {
    ASSERT_TRUE(db::with_conn(db_, [&](db::Connection& c) { return c.execute_batch(statement); }));
  }

  ModelFolder folder_;
  // Declared after folder_, so the folder is built first and the catalogue opens under its app
  // data path.
  db::SharedDb db_ = *db::open_db(folder_.app_data());
};

// preload_models fills the cell with one load, shown by a single batch_capability line.
// active_model_bundle asking for face and object then hands back the same scene pointer and logs
// the reuse, without loading again.
TEST_F(ActiveModelBundleTest, AFullLoadIsKeptAndHandedOutAgainWithoutLoading) {
  ASSERT_TRUE(preload_models(db_, folder_.app_data()));
  auto cell = preloaded_model_bundle();
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->scene && cell->has_face() && cell->has_object() && cell->has_expression());
  EXPECT_EQ(cell->face->pack_name(), "buffalo_m");
  EXPECT_EQ(log_lines_starting("[scene] batch_capability=").size(), 1u);

  auto reused = active_model_bundle(db_, folder_.app_data(), true, true);
  ASSERT_TRUE(reused) << reused.message();
  EXPECT_EQ(reused->scene, cell->scene);
  EXPECT_EQ(log_lines_starting("[models] using preloaded ActiveModelBundle").size(), 1u);

  // The key-faces road neither reads nor fills the cell.
  auto faces_only = active_model_bundle(db_, folder_.app_data(), true, false);
  ASSERT_TRUE(faces_only) << faces_only.message();
  EXPECT_NE(faces_only->scene, cell->scene);
  EXPECT_FALSE(faces_only->has_object());
  EXPECT_TRUE(faces_only->has_face());
  EXPECT_EQ(preloaded_model_bundle()->scene, cell->scene);
  EXPECT_EQ(log_lines_starting("[models] using preloaded ActiveModelBundle").size(), 1u);

  // A bundle handed out outlives the cell.
  clear_preloaded_models();
  EXPECT_FALSE(preloaded_model_bundle());
  EXPECT_TRUE(reused->scene->warm_up_scene_model());
}

// With no preload, the first full active_model_bundle call stores its bundle in the cell and logs
// no reuse.
TEST_F(ActiveModelBundleTest, AnEmptyCellIsFilledByTheFirstFullLoad) {
  auto loaded = active_model_bundle(db_, folder_.app_data(), true, true);
  ASSERT_TRUE(loaded) << loaded.message();
  ASSERT_TRUE(preloaded_model_bundle());
  EXPECT_EQ(preloaded_model_bundle()->scene, loaded->scene);
  EXPECT_TRUE(log_lines_starting("[models] using preloaded ActiveModelBundle").empty());
}

// After a successful preload, removing the detector and object files makes the next preload fail
// on the wanted face slot, and the failure empties the cell instead of keeping the old bundle.
// With both slots wanted, the message lists face+object in required_slot_missing's format.
TEST_F(ActiveModelBundleTest, AWantedFaceModelThatDidNotLoadFailsTheLoadAndEmptiesTheCell) {
  ASSERT_TRUE(preload_models(db_, folder_.app_data()));
  folder_.remove("detector");
  folder_.remove("object");
  auto failed = preload_active_model_bundle(db_, folder_.app_data(), true, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "model set incomplete: face model missing; ensure the models again");
  EXPECT_FALSE(preloaded_model_bundle());
  auto both = preload_active_model_bundle(db_, folder_.app_data(), true, true);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.message(), "model set incomplete: face+object model missing; ensure the models again");

  // Without an approved face row the empty face slot is accepted.
  sql("UPDATE model_registry SET license_status = 'research_only' WHERE role = 'face'");
  // research_only does not count as approved, so the empty face slot is tolerated and the bundle
  // loads without a face.
  auto accepted = preload_active_model_bundle(db_, folder_.app_data(), true, false);
  ASSERT_TRUE(accepted) << accepted.message();
  EXPECT_FALSE(accepted->has_face());
}

// Each load failure is reported as a plain text: the bootstrap readiness text, the warm-up check
// failing for a replaced scene file, and a missing scene registry row. The last one also leaves
// the cell empty.
TEST_F(ActiveModelBundleTest, LoadErrorsAreTheReadinessSceneAndWarmUpTexts) {
  set_models_bootstrap_ready(false);
  auto not_ready = preload_active_model_bundle(db_, folder_.app_data(), true, true);
  ASSERT_FALSE(not_ready);
  EXPECT_EQ(not_ready.message(), "ONNX models not ready \u2014 startup download failed or incomplete");
  // Readiness is restored at once, so each later step fails only for its own reason.
  set_models_bootstrap_ready(true);

  folder_.place("scene", "nan_scene.onnx");
  auto nan = preload_active_model_bundle(db_, folder_.app_data(), true, true);
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.message(), "dino warmup invalid");

  sql("DELETE FROM model_registry WHERE role = 'scene'");
  auto no_scene = active_model_bundle(db_, folder_.app_data(), true, true);
  ASSERT_FALSE(no_scene);
  EXPECT_EQ(no_scene.message(), "no approved scene ONNX model in registry");
  EXPECT_FALSE(preloaded_model_bundle());
}

}  // namespace
}  // namespace lumvane::models

/*
 * Tests ensure_all_models, which runs a fixed list of steps. Each step fetches its manifest file
 * from a local mirror into the application data folder and emits one progress event. The bootstrap
 * ready flag is set only after a final check that the required files exist. The fixture builds a
 * manifest of generated model bytes plus a zipped face pack, and tests change the manifest or
 * mirror before calling mirror_.config. Between them the tests cover required and optional steps,
 * a second run that fetches nothing, the final check, and runs that take turns.
 */
#include "cull/models/model_set.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "cull/models/face_pack.h"
#include "cull/models/model_paths.h"
#include "support/model_mirror.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumvane::models {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Writes a zip of the given entries to path and returns the file's bytes. zip_source_buffer with
// freep 0 refers to the caller's bytes rather than owning them, so entries must stay alive until
// zip_close writes the archive.
std::string zip_bytes(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, bytes] : entries)
    zip_file_add(za, name.c_str(), zip_source_buffer(za, bytes.data(), bytes.size(), 0), 0);
  zip_close(za);
  return *base::read_file_bytes(path);
}

// One event as the front-end would read it.
struct Event {
  std::string message;
  std::string fraction;
};

class ModelSet : public ::testing::Test {
 protected:
  // The ready flag is process-wide, so it is reset before each test, otherwise a pass from an
  // earlier test would show through. Every file gets min_size 100 and its real size. Face pack
  // members get minimums of 1000 and 2000, under their actual sizes of 1500 and 2500.
  void SetUp() override {
    env_.unset("LUMVANE_DINO_ONNX");
    set_models_bootstrap_ready(false);
    base::clear_debug_logs();
    const std::string det = testing::model_bytes(1500, 41), rec = testing::model_bytes(2500, 42);
    const std::string pack = zip_bytes(work_ / "pack.zip", {{"pack/detector.onnx", det}, {"pack/recognition.onnx", rec}});
    auto add = [&](const char* label, const char* remote, const std::string& bytes) {
      manifest_.files.push_back(*make_model_file_spec(label, remote, testing::sha256_hex(bytes), 100, bytes.size()));
      mirror_.put(remote, bytes);
    };
    add("scene/scene", "scene.bin", testing::model_bytes(3000, 43));
    add("object/object", "object.bin", testing::model_bytes(3000, 44));
    add("facepack/pack", "pack.zip", pack);
    add("gaze/gaze", "gaze.bin", testing::model_bytes(3000, 45));
    add("expression/enet_b2_8", "expr.bin", testing::model_bytes(3000, 46));
    manifest_.face_pack = {{"detector", "detector.onnx", testing::sha256_hex(det), 1000},
                           {"recognition", "recognition.onnx", testing::sha256_hex(rec), 2000}};
  }

  ModelsEventSink recorder(std::vector<Event>& out) {
    return [&out, this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mu_);
      EXPECT_EQ(name, "models://progress");
      EXPECT_EQ(payload.dump(), nlohmann::ordered_json({{"phase", "download"},
                                                        {"message", payload["message"]},
                                                        {"fraction", payload["fraction"]},
                                                        {"ready", false},
                                                        {"error", nullptr}})
                                    .dump());
      out.push_back({payload["message"].get<std::string>(), payload["fraction"].dump()});
    };
  }

  std::mutex mu_;
  testing::ScopedEnv env_;
  TempDir dir_;
  TempDir work_;
  testing::ModelMirror mirror_;
  ModelManifest manifest_;
};

// Seven steps with rising fractions. The landmarker step still reports progress although this
// manifest lists no landmarker file.
const std::vector<std::pair<std::string, std::string>> kAllSteps = {
    {"Preparing AI models\u2026", "0.05"},    {"Preparing scene assets\u2026", "0.15"},
    {"Preparing object assets\u2026", "0.3"}, {"Preparing face pack\u2026", "0.45"},
    {"Preparing landmarker\u2026", "0.55"},   {"Preparing expression\u2026", "0.7"},
    {"Preparing gaze\u2026", "0.78"},
};

std::vector<std::pair<std::string, std::string>> as_pairs(const std::vector<Event>& events) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : events) out.emplace_back(e.message, e.fraction);
  return out;
}

TEST_F(ModelSet, RunsEveryStepInOrderThenAgainWithoutNetwork) {
  auto config = mirror_.config(manifest_);
  std::vector<Event> first;
  Status s = ensure_all_models(config, dir_.path(), recorder(first));
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(as_pairs(first), kAllSteps);
  EXPECT_TRUE(models_bootstrap_flags().ready);
  // The manifest lists no landmarker: an optional step, logged only.
  EXPECT_TRUE(testing::debug_log_has("[models] landmarker/landmarker ensure skipped/failed: the model manifest lists no file for "
                     "landmarker/landmarker"));
  EXPECT_TRUE(fs::exists(expression_model_path(dir_.path())));

  // The second run must emit the same seven events and make no mirror request, so files already in
  // place are not fetched again.
  int requests = mirror_.total_requests();
  std::vector<Event> second;
  ASSERT_TRUE(ensure_all_models(config, dir_.path(), recorder(second)));
  EXPECT_EQ(as_pairs(second), kAllSteps);
  EXPECT_EQ(mirror_.total_requests(), requests);
}

TEST_F(ModelSet, FailingGazeIsLoggedAndTheRunSucceeds) {
  // An empty body cannot match the listed digest. Gaze is an optional step, so the run still
  // succeeds, sets ready, and only logs the failure.
  mirror_.put("gaze.bin", "");  // wrong digest
  auto config = mirror_.config(manifest_);
  std::vector<Event> events;
  ASSERT_TRUE(ensure_all_models(config, dir_.path(), recorder(events)));
  EXPECT_TRUE(models_bootstrap_flags().ready);
  const std::string want = "[models] gaze/gaze ensure skipped/failed: digest mismatch for gaze/gaze: expected " +
                           manifest_.find("gaze/gaze")->expected_sha256 + ", got " + testing::sha256_hex("");
  EXPECT_TRUE(testing::debug_log_has(want));
}

// Scene is the first required file, and a 404 for it stops the run after its own event. Object is
// never requested, which shows the steps run one after another and stop at the first required
// failure.
TEST_F(ModelSet, FailingSceneEndsTheRunAfterTheFirstTwoSteps) {
  manifest_.files[0].remote_name = "missing.bin";
  auto config = mirror_.config(manifest_);
  std::vector<Event> events;
  Status s = ensure_all_models(config, dir_.path(), recorder(events));
  EXPECT_EQ(s.message(), "download failed: HTTP status 404 for url (" + mirror_.base_url() + "missing.bin)");
  EXPECT_EQ(as_pairs(events), (std::vector<std::pair<std::string, std::string>>(kAllSteps.begin(), kAllSteps.begin() + 2)));
  EXPECT_FALSE(models_bootstrap_flags().ready);
  EXPECT_EQ(mirror_.requests("object.bin"), 0);
}

TEST_F(ModelSet, RequiredFileGoneBeforeTheFinalCheckFailsTheRun) {
  auto config = mirror_.config(manifest_);
  const fs::path scene = scene_model_path(dir_.path());
  std::vector<Event> events;
  auto record = recorder(events);
  Status s = ensure_all_models(config, dir_.path(), [&](const std::string& name, const nlohmann::ordered_json& p) {
    record(name, p);
    // Gaze is the last step, so deleting scene here leaves only the final presence check to catch
    // it.
    if (p["message"] == "Preparing gaze\u2026") fs::remove(scene);
  });
  EXPECT_EQ(s.message(), "required model missing after ensure: scene (" + scene.string() + ")");
  EXPECT_FALSE(models_bootstrap_flags().ready);
}

// Run a holds its sink inside its first event until b has started. It then waits up to 300 ms,
// with the lock released, for an event from b. If the runs took turns, b cannot emit one, the wait
// times out, and the order is seven a events then seven b events.
TEST_F(ModelSet, TwoConcurrentRunsTakeTurns) {
  auto config = mirror_.config(manifest_);
  std::vector<std::string> order;  // "a" or "b" per event
  std::mutex mu;
  std::condition_variable cv;
  bool b_started = false;
  auto sink_for = [&](std::string who) {
    return [&, who](const std::string&, const nlohmann::ordered_json& p) {
      std::unique_lock lock(mu);
      order.push_back(who);
      if (who == "a" && p["message"] == "Preparing AI models\u2026") {
        // Hold run a inside the lock while b is surely waiting for it; an
        // event of b arriving now would mean the runs interleave.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return b_started; });
        cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return order.back() == "b"; });
      }
    };
  };
  Status a_result, b_result;
  std::thread a([&] { a_result = ensure_all_models(config, dir_.path(), sink_for("a")); });
  // Spins until a has emitted its first event, so a is inside its run before b begins.
  auto a_inside = [&] {
    std::lock_guard lock(mu);
    return !order.empty();
  };
  while (!a_inside()) std::this_thread::yield();
  std::thread b([&] {
    {
      std::lock_guard lock(mu);
      b_started = true;
    }
    cv.notify_all();
    b_result = ensure_all_models(config, dir_.path(), sink_for("b"));
  });
  a.join();
  b.join();
  ASSERT_TRUE(a_result) << a_result.message();
  ASSERT_TRUE(b_result) << b_result.message();
  std::vector<std::string> want(7, "a");
  want.insert(want.end(), 7, "b");
  EXPECT_EQ(order, want);
}

TEST(StarterModelSet, IsPreparedOfflineFromTheCompiledManifest) {
  if (!LUMVANE_MODEL_MANIFEST_IS_STARTER) GTEST_SKIP() << "built with a release manifest";
  testing::ScopedEnv env;
  env.unset("LUMVANE_MODEL_MIRROR");
  env.unset("LUMVANE_DINO_ONNX");
  auto config = default_model_store_config();
  ASSERT_TRUE(config) << config.message();
  EXPECT_EQ(config->base_url.rfind("file://", 0), 0u);
  TempDir dir;
  Status s = ensure_all_models(*config, dir.path(), nullptr);
  ASSERT_TRUE(s) << s.message();
  // The face pack keys detector, recognition and landmarks are installed alongside scene, object
  // and gaze.
  for (const char* key : {"scene", "object", "gaze", "detector", "recognition", "landmarks"})
    EXPECT_TRUE(fs::is_regular_file(installed_model_path(dir.path(), key))) << key;
  EXPECT_TRUE(fs::is_regular_file(expression_model_path(dir.path())));

  env.set("LUMVANE_MODEL_MIRROR", "https://mirror.example/models");
  auto overridden = default_model_store_config();
  ASSERT_TRUE(overridden);
  EXPECT_EQ(overridden->base_url, "https://mirror.example/models/");
  EXPECT_EQ(overridden->download.mirror_host, "mirror.example");
}

}  // namespace
}  // namespace lumvane::models

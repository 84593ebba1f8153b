/*
 * Tests the cull runner's path through its phases: neural gaze loading, features, grouping,
 * scoring, XMP and key-faces preparation. It also checks the progress events and album-log records
 * the runner emits, and the job, run and album rows it leaves. RecordingPhases replaces each phase
 * with one that succeeds and notes its call. Single tests then swap one phase to fail, throw, or
 * wait for a cancel. run_to_end starts a cull through start_cull_job and waits for the final
 * progress event. A phase failure ends the job and run failed with its message, a cancel ends them
 * cancelled, and a sidecar error is only logged.
 */
#include "cull/run/cull_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/debug_log.h"
#include "cull/features/embedding_blob.h"
#include "cull/jobs/job_store_cull_runs.h"
#include "cull/run/cull_run_fixture.h"

namespace lumvane::cull {
namespace {

using testing_fixture::CullFixture;

// Phases that each succeed and note that they ran.
struct RecordingPhases {
  // Guards ran, since phases note calls on the job thread while the test reads calls().
  std::mutex mu;
  std::vector<std::string> ran;
  // Atomic because the key-faces callback sets it off the job thread while the test polls it.
  std::atomic<bool> keyfaces_ran{false};

  void note(const std::string& what) {
    std::lock_guard lock(mu);
    ran.push_back(what);
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mu);
    return ran;
  }

  CullPhases phases() {
    CullPhases p;
    // Emits two running events with processed 1 and 2, and answers 2 as its first field, which
    // later events show as processed.
    p.features = [this](const FeaturesPhaseInput& in) -> Result<FeatureOutcome> {
      note("features");
      emit_cull_progress(in.progress, "features", 1, in.progress.total, "running");
      emit_cull_progress(in.progress, "features", 2, in.progress.total, "running");
      return FeatureOutcome{2, false};
    };
    p.grouping = [this](const GroupingPhaseInput& in) {
      // Records the embedding count and the threshold it received, so tests can check what
      // grouping was given.
      note("grouping " + std::to_string(in.embeddings.size()) + " " + std::to_string(in.distance_threshold));
      return db::DbStatus::ok();
    };
    p.scoring = [this](const ScoringPhaseInput& in) {
      note("scoring " + in.photography_type + (in.exposure ? " exposure" : " no-exposure"));
      return db::DbStatus::ok();
    };
    p.xmp = [this](const XmpPhaseInput&) -> Result<XmpPhaseOutcome> {
      note("xmp");
      return XmpPhaseOutcome{3, 0, {}};
    };
    p.prepare_keyfaces = [this](const db::SharedDb&, std::int64_t, std::int64_t,
                                std::stop_token) -> std::optional<std::int64_t> {
      note("prepare_keyfaces");
      // Answers key-faces job id 55; run_keyfaces sets the flag only for that id, proving the
      // prepared id is passed on.
      return 55;
    };
    p.run_keyfaces = [this](const KeyfacesJobInput& in) {
      if (in.keyfaces_job_id == 55) keyfaces_ran = true;
    };
    // Answers no model, which the started record shows as gazeLoaded false.
    p.load_gaze = [this](const std::filesystem::path&) -> GazeModel {
      note("load_gaze");
      return nullptr;
    };
    return p;
  }
};

class CullRunner : public CullFixture {
 protected:
  // Outlives the fixture's shutdown, which joins the threads that use it.
  RecordingPhases recording_;

  // Starts a cull of the album with these phases and waits for its end.
  std::int64_t run_to_end(const CullPhases& phases, StartCullRequest r) {
    // Throws instead of ASSERT, since gtest's ASSERT macros work only in functions that return
    // void.
    auto started = start_cull_job(state_, services(phases, models(std::nullopt, std::nullopt)), user_, r);
    if (!started) throw std::runtime_error(started.message());
    EXPECT_TRUE(events_.wait_for_end());
    return (*started)["id"].get<std::int64_t>();
  }

  std::string job_row(std::int64_t job_id) {
    return cat_.rows("SELECT status, phase, error_message FROM jobs WHERE id = " + std::to_string(job_id)).at(0);
  }
  std::string run_row(std::int64_t job_id) {
    return cat_.rows("SELECT status, error_message FROM cull_runs WHERE job_id = " + std::to_string(job_id)).at(0);
  }
  std::string album_status() { return cat_.value("SELECT status FROM albums WHERE id = " + std::to_string(album_)); }

  // A 2-float vector stored as a little-endian f32 blob; a photo with a scene embedding is what
  // lets grouping run.
  void add_scene_embedding(std::int64_t photo_id) {
    const std::vector<float> values{1.0F, 0.0F};
    cat_.insert(
        "INSERT INTO photo_scene_embeddings (photo_id, album_id, model_registry_id, dim, dtype, l2_normalized, "
        "embedding) VALUES (?1, ?2, ?3, 2, 'f32', 1, ?4)",
        {photo_id, album_, cat_.model_id("scene"), f32_le_blob(values)});
  }
};

TEST_F(CullRunner, CompletedRunGoesThroughEveryPhaseInOrderAndEndsCulled) {
  const std::int64_t photo = cat_.add_photo(album_, "/photos/spring/a.jpg");
  cat_.add_photo(album_, "/photos/spring/b.jpg");
  add_scene_embedding(photo);
  RecordingPhases& recording = recording_;
  StartCullRequest r = request();
  r.overwrite_xmp = true;
  // Padded upper-case " LOW " is expected to reach grouping as the distance threshold 0.070000.
  r.grouping_threshold = " LOW ";
  r.enable_neural_gaze = true;
  const std::int64_t job = run_to_end(recording.phases(), r);

  // load_gaze comes first because neural gaze was asked for, xmp appears because overwrite_xmp is
  // set, and grouping saw the 1 embedding of 2 photos.
  EXPECT_EQ(recording.calls(), (std::vector<std::string>{"load_gaze", "features", "grouping 1 0.070000",
                                                          "scoring wedding no-exposure", "xmp", "prepare_keyfaces"}));
  // The key-faces job starts after the final event.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls up to 10 s for the key-faces callback.
  while (!recording.keyfaces_ran && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(recording.keyfaces_ran);
  // After the features events, grouping and scoring report finalizing with 2 of 2 photos, then
  // completed.
  EXPECT_EQ(events_.progress(),
            (std::vector<std::string>{"features/1/2/running", "features/2/2/running", "grouping/2/2/finalizing",
                                      "scoring/2/2/finalizing", "completed/2/2/completed"}));
  // The job's phase column stays at finalizing after completion, and the album becomes culled.
  EXPECT_EQ(job_row(job), "completed|finalizing|NULL|");
  EXPECT_EQ(run_row(job), "completed|NULL|");
  EXPECT_EQ(album_status(), "culled");

  // The album log: the "started" record, then one "progress" record per event.
  std::vector<nlohmann::json> started;
  std::vector<std::string> progress;
  for (const auto& line : album_log()) {
    // Only cull-stage lines are kept. These parse as nlohmann::json, whose keys sort
    // alphabetically, which is why the record below reads in that order.
    if (line["stage"] != "cull") continue;
    if (line["event"] == "started") started.push_back(line["data"]);
    if (line["event"] == "progress") progress.push_back(line["data"].dump());
  }
  ASSERT_EQ(started.size(), 1u);
  const std::string run_id = std::to_string(started[0]["cullRunId"].get<std::int64_t>());
  // gazeModel is named while gazeLoaded is false, since load_gaze answered no model.
  EXPECT_EQ(started[0].dump(),
            R"({"cullRunId":)" + run_id + R"(,"faceModel":null,"gazeLoaded":false,"gazeModel":"gaze","jobId":)" +
                std::to_string(job) +
                R"(,"needEyeState":false,"needFaceDetection":false,"needFaceEmbedding":false,)"
                R"("needNeuralGaze":true,"needObjects":false,"needScene":true,"objectModel":null,)"
                R"("overwriteXmp":true,"photographyType":"wedding","sceneModel":"scene","total":2})");
  // Five records, one per progress event, the last with phase completed.
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress[4], R"({"cullRunId":)" + run_id + R"(,"jobId":)" + std::to_string(job) +
                             R"(,"phase":"completed","processed":2,"status":"completed","total":2})");
}

TEST_F(CullRunner, EveryEventCarriesTheRunAndKeepsItsKeyOrder) {
  RecordingPhases& recording = recording_;
  const std::int64_t job = run_to_end(recording.phases(), request());
  const auto all = events_.all();
  ASSERT_FALSE(all.empty());
  const std::string run_id = cat_.value("SELECT id FROM cull_runs WHERE job_id = " + std::to_string(job));
  // Events keep a fixed key order. Here total is 0 because the album has no photos, while
  // processed is 2 as answered by features.
  EXPECT_EQ(all.back().second.dump(), R"({"albumId":)" + std::to_string(album_) + R"(,"jobId":)" +
                                           std::to_string(job) + R"(,"cullRunId":)" + run_id +
                                           R"(,"phase":"completed","total":0,"processed":2,"status":"completed"})");
}

TEST_F(CullRunner, AnAlbumWithoutSceneEmbeddingsSkipsGroupingAndStillCompletes) {
  base::clear_debug_logs();
  RecordingPhases& recording = recording_;
  const std::int64_t job = run_to_end(recording.phases(), request());
  // With no scene embeddings grouping is not called, and without overwrite_xmp there is no xmp
  // phase.
  EXPECT_EQ(recording.calls(),
            (std::vector<std::string>{"features", "scoring wedding no-exposure", "prepare_keyfaces"}));
  EXPECT_EQ(job_row(job), "completed|finalizing|NULL|");
  bool skipped = false, no_xmp = true;
  for (const auto& entry : base::get_debug_logs()) {
    skipped |= entry.message == "[cull] grouping skipped: no scene embeddings";
    // rfind(prefix, 0) == 0 tests for a line starting with the xmp prefix.
    no_xmp &= entry.message.rfind("[cull] phase=xmp", 0) != 0;
  }
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(no_xmp);
}

TEST_F(CullRunner, AFailureAtAnyStepEndsTheRunFailedWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(CullPhases&)> break_it;
    std::vector<std::string> want_progress;
    std::string want_error;
  };
  // Each case checks the progress events up to the failure and the error text stored on both rows.
  const Case cases[] = {
      {"features answers an error",
       [](CullPhases& p) { p.features = [](const FeaturesPhaseInput&) -> Result<FeatureOutcome> {
         return Error{"ORT consumer panicked"};
       }; },
       {"failed/0/1/failed"}, "ORT consumer panicked"},
      {"features throws",
       [](CullPhases& p) { p.features = [](const FeaturesPhaseInput&) -> Result<FeatureOutcome> {
         // A thrown exception is caught and stored with the "cull job thread panicked: " prefix.
         throw std::runtime_error("bad decode");
       }; },
       {"failed/0/1/failed"}, "cull job thread panicked: bad decode"},
      {"grouping store fails",
       [](CullPhases& p) { p.grouping = [](const GroupingPhaseInput&) {
         return db::DbStatus(db::DbError::sqlite(1, "no such table: photo_cull_groups"));
       }; },
       {"features/1/1/running", "features/2/1/running", "grouping/2/1/finalizing", "failed/0/1/failed"},
       "sqlite: no such table: photo_cull_groups"},
      {"scoring fails",
       [](CullPhases& p) { p.scoring = [](const ScoringPhaseInput&) {
         return db::DbStatus(db::DbError::io("disk full"));
       }; },
       {"features/1/1/running", "features/2/1/running", "grouping/2/1/finalizing", "scoring/2/1/finalizing",
        "failed/0/1/failed"},
       "io: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh event sink, state and album per case, so one case's events and rows cannot leak into
    // the next.
    testing_fixture::CollectedEvents events;
    CullCommandState state(CullCommandState::Init{logs_.path(), cat_.db()});
    const std::int64_t album = next_album_id();
    cat_.insert("INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES (?1, ?2, 'A', '/a', '')",
                {album, user_});
    const std::int64_t photo = cat_.add_photo(album, "/a/1.jpg");
    // One photo with a 1-float embedding, so grouping runs and total is 1.
    const std::vector<float> values{1.0F};
    cat_.insert(
        "INSERT INTO photo_scene_embeddings (photo_id, album_id, model_registry_id, dim, dtype, l2_normalized, "
        "embedding) VALUES (?1, ?2, ?3, 1, 'f32', 1, ?4)",
        {photo, album, cat_.model_id("scene"), f32_le_blob(values)});
    RecordingPhases recording;
    CullPhases phases = recording.phases();
    c.break_it(phases);
    CullServices s = services(phases, models(std::nullopt, std::nullopt));
    s.events = events.sink();
    StartCullRequest r;
    r.album_id = album;
    auto started = start_cull_job(state, s, user_, r);
    ASSERT_TRUE(started) << started.message();
    ASSERT_TRUE(events.wait_for_end());
    // Joins the case's thread before reading rows.
    state.shutdown();
    const std::string job = std::to_string((*started)["id"].get<std::int64_t>());
    EXPECT_EQ(events.progress(), c.want_progress);
    EXPECT_EQ(cat_.rows("SELECT status, error_message FROM jobs WHERE id = " + job).at(0),
              "failed|" + c.want_error + "|");
    EXPECT_EQ(cat_.rows("SELECT status, error_message FROM cull_runs WHERE job_id = " + job).at(0),
              "failed|" + c.want_error + "|");
    // A failed run leaves the album ready and never starts key faces.
    EXPECT_EQ(cat_.value("SELECT status FROM albums WHERE id = " + std::to_string(album)), "ready");
    EXPECT_FALSE(recording.keyfaces_ran);
  }
}

TEST_F(CullRunner, ASidecarErrorIsLoggedAndTheRunStillCompletes) {
  base::clear_debug_logs();
  RecordingPhases& recording = recording_;
  CullPhases phases = recording.phases();
  // An xmp phase error is only logged; the job still completes with no error message.
  phases.xmp = [](const XmpPhaseInput&) -> Result<XmpPhaseOutcome> { return Error{"permission denied"}; };
  StartCullRequest r = request();
  r.overwrite_xmp = true;
  const std::int64_t job = run_to_end(phases, r);
  EXPECT_EQ(job_row(job), "completed|finalizing|NULL|");
  bool logged = false;
  for (const auto& entry : base::get_debug_logs()) logged |= entry.message == "[cull] phase=xmp error=permission denied";
  EXPECT_TRUE(logged);
}

TEST_F(CullRunner, CancelDuringFeaturesRunsNoFurtherPhaseAndEndsCancelled) {
  RecordingPhases& recording = recording_;
  CullPhases phases = recording.phases();
  // The program's own features phase until it is built: it honours the cancel.
  std::atomic<bool> entered{false};
  // Waits for the stop or a 10 s deadline, then hands over to the standard phase to handle the
  // cancel.
  phases.features = [&entered, standard = standard_cull_phases().features](const FeaturesPhaseInput& in) {
    entered = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!in.cancel.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return standard(in);
  };
  cat_.add_photo(album_, "/photos/spring/a.jpg");
  auto started = start_cull_job(state_, services(phases, models(std::nullopt, std::nullopt)), user_, request());
  ASSERT_TRUE(started) << started.message();
  const std::int64_t job = (*started)["id"].get<std::int64_t>();
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Cancels only once the thread is inside features, so the cancel arrives mid-phase.
  ASSERT_TRUE(cancel_cull_job(state_, user_, job));
  ASSERT_TRUE(events_.wait_for_end());
  state_.shutdown();

  // A single cancelled event, 0 of 1, and no phase notes: later phases never ran.
  EXPECT_EQ(events_.progress(), (std::vector<std::string>{"cancelled/0/1/cancelled"}));
  EXPECT_EQ(recording.calls(), (std::vector<std::string>{}));
  EXPECT_FALSE(recording.keyfaces_ran);
  // The job keeps phase features with cancel_requested 1, and the album goes back to ready.
  EXPECT_EQ(cat_.rows("SELECT status, phase, cancel_requested FROM jobs WHERE id = " + std::to_string(job)).at(0),
            "cancelled|features|1|");
  EXPECT_EQ(run_row(job), "cancelled|NULL|");
  EXPECT_EQ(album_status(), "ready");
}

TEST_F(CullRunner, ShutdownDuringARunStopsItAndJoinsItsThread) {
  std::atomic<bool> returned{false};
  RecordingPhases recording;
  CullPhases phases = recording.phases();
  // Waits for the stop that shutdown requests, then lingers 50 ms and marks the job cancelled
  // itself.
  phases.features = [&returned](const FeaturesPhaseInput& in) -> Result<FeatureOutcome> {
    while (!in.cancel.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    returned = true;
    if (auto s = mark_cull_cancelled(in.db, in.job_id, in.cull_run_id); !s) return s.error().to_error();
    return FeatureOutcome{0, true};
  };
  auto started = start_cull_job(state_, services(phases, models(std::nullopt, std::nullopt)), user_, request());
  ASSERT_TRUE(started) << started.message();
  state_.shutdown();
  // Seeing returned set right after shutdown shows that shutdown waited out the 50 ms.
  EXPECT_TRUE(returned);  // joined, not left running
  // cancel_requested is not read here; the row shows cancelled in features with no error.
  EXPECT_EQ(job_row((*started)["id"].get<std::int64_t>()), "cancelled|features|NULL|");
  // After shutdown no new run can start a thread: the job is failed, not left running.
  auto refused = start_cull_job(state_, services(phases, models(std::nullopt, std::nullopt)), user_, request());
  // After shutdown a start is refused, and its job row is already inserted and then marked failed
  // with the same message.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "could not start the cull job thread");
  EXPECT_EQ(cat_.rows("SELECT status, error_message FROM jobs ORDER BY id DESC LIMIT 1").at(0),
            "failed|could not start the cull job thread|");
}

}  // namespace
}  // namespace lumvane::cull

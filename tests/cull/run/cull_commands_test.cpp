/*
 * Tests the cull job commands: reading a job, the album's latest job and a run as JSON, starting a
 * cull, and cancelling a job. Records are seeded directly into CullFixture's catalogue. Starts go
 * through start_cull_job with phases from held_in_features, which keep the job thread in its
 * features phase until a cancel or the fixture's shutdown stops it, so the job stays active while
 * the test looks. Missing records and another user's records answer the same "no rows" error. A
 * start is refused while a job is active for the album.
 */
#include "cull/run/cull_commands.h"

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "cull/run/cull_run_fixture.h"

namespace lumvane::cull {
namespace {

using models::ModelCapabilities;
using testing_fixture::CullFixture;

// Phases that hold the run in its features phase until it is cancelled, so
// that the job stays active while a test looks at it.
CullPhases held_in_features() {
  CullPhases p = standard_cull_phases();
  // Copies the standard features phase before replacing it, then hands over to it once a stop is
  // requested, so the run ends through that phase.
  p.features = [standard = p.features](const FeaturesPhaseInput& in) {
    while (!in.cancel.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return standard(in);
  };
  return p;
}

class CullCommands : public CullFixture {
 protected:
  Result<nlohmann::ordered_json> start(std::optional<ModelCapabilities> face = std::nullopt,
                                       std::optional<ModelCapabilities> object = std::nullopt) {
    return start_cull_job(state_, services(held_in_features(), models(face, object)), user_, request());
  }
  std::int64_t add_keyfaces_job(std::int64_t run_id, const std::string& status) {
    return cat_.insert("INSERT INTO album_keyfaces_jobs (album_id, cull_run_id, status) VALUES (?1, ?2, ?3)",
                       {album_, run_id, status});
  }
  // Phase, total and processed are given fixed values, so the JSON can be compared as exact text.
  std::int64_t add_job(const std::string& status) {
    return cat_.insert(
        "INSERT INTO jobs (album_id, job_type, status, phase, total, processed) VALUES (?1, 'cull', ?2, 'scoring', 4, 3)",
        {album_, status});
  }
  // job_id may be null, which gives a run whose job is gone.
  std::int64_t add_run(std::optional<std::int64_t> job_id, const std::string& status = "completed") {
    return cat_.insert(
        "INSERT INTO cull_runs (album_id, job_id, status, photography_type, planner_version, overwrite_xmp) "
        "VALUES (?1, ?2, ?3, 'wedding', '1', 1)",
        {album_, job_id, status});
  }
};

TEST_F(CullCommands, RecordsAreReadFromTheSeededRows) {
  const std::int64_t lone = add_job("failed");
  // Sets error_message and cancel_requested, so their mapping shows in the JSON; 1 reads back as
  // true.
  cat_.exec("UPDATE jobs SET error_message = 'boom', cancel_requested = 1 WHERE id = " + std::to_string(lone));
  const std::int64_t twice = add_job("completed");
  add_run(twice);
  // The later insert has the larger id, and it is the one expected in the job's cullRunId.
  const std::int64_t newest = add_run(twice);
  const std::int64_t orphan = add_run(std::nullopt, "cancelled");
  const std::string a = std::to_string(album_);

  struct Case {
    const char* name;
    Result<nlohmann::ordered_json> got;
    std::string want;
  };
  // The whole dump is compared, so key order matters; ordered_json keeps the order in which keys
  // were added.
  const Case cases[] = {
      {"job without a run", get_cull_job(cat_.db(), user_, lone),
       R"({"id":)" + std::to_string(lone) + R"(,"albumId":)" + a +
           R"(,"status":"failed","phase":"scoring","total":4,"processed":3,"errorMessage":"boom","cullRunId":null,)"
           R"("cancelRequested":true})"},
      {"job with several runs: the newest", get_cull_job(cat_.db(), user_, twice),
       R"({"id":)" + std::to_string(twice) + R"(,"albumId":)" + a +
           R"(,"status":"completed","phase":"scoring","total":4,"processed":3,"errorMessage":null,"cullRunId":)" +
           std::to_string(newest) + R"(,"cancelRequested":false})"},
      {"latest job of the album", get_latest_cull_job(cat_.db(), user_, album_),
       R"({"id":)" + std::to_string(twice) + R"(,"albumId":)" + a +
           R"(,"status":"completed","phase":"scoring","total":4,"processed":3,"errorMessage":null,"cullRunId":)" +
           std::to_string(newest) + R"(,"cancelRequested":false})"},
      {"run", get_cull_run(cat_.db(), user_, newest),
       R"({"id":)" + std::to_string(newest) + R"(,"albumId":)" + a + R"(,"jobId":)" + std::to_string(twice) +
           R"(,"status":"completed","photographyType":"wedding","plannerVersion":"1","overwriteXmp":true})"},
      {"run whose job is gone", get_cull_run(cat_.db(), user_, orphan),
       R"({"id":)" + std::to_string(orphan) + R"(,"albumId":)" + a +
           R"(,"jobId":null,"status":"cancelled","photographyType":"wedding","plannerVersion":"1","overwriteXmp":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.got) << c.got.message();
    EXPECT_EQ(c.got->dump(), c.want);
  }
}

TEST_F(CullCommands, MissingAndForeignRecordsAnswerAlike) {
  const std::int64_t job = add_job("completed");
  const std::int64_t run = add_run(job);
  const std::int64_t stranger = cat_.add_user();
  const std::int64_t import_job =
      cat_.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'completed')", {album_});
  const std::string no_rows = "sqlite: Query returned no rows";

  // A foreign user's job, an absent id and a non-cull job all give the same error, so a caller
  // cannot tell which.
  EXPECT_EQ(get_cull_job(cat_.db(), stranger, job).message(), no_rows);
  EXPECT_EQ(get_cull_job(cat_.db(), user_, job + 1000).message(), no_rows);
  EXPECT_EQ(get_cull_job(cat_.db(), user_, import_job).message(), no_rows);
  EXPECT_EQ(get_cull_run(cat_.db(), stranger, run).message(), no_rows);
  EXPECT_EQ(get_cull_run(cat_.db(), user_, run + 1000).message(), no_rows);
  for (std::int64_t who : {stranger, user_}) {
    // For user_, a fresh album of their own that was never culled; for the stranger, album_, which
    // is not theirs.
    const std::int64_t album = who == user_ ? cat_.add_album(user_) : album_;  // never culled / foreign
    auto latest = get_latest_cull_job(cat_.db(), who, album);
    ASSERT_TRUE(latest) << latest.message();
    // Unlike get_cull_job, both cases answer a JSON null instead of an error.
    EXPECT_TRUE(latest->is_null());
  }
  // A foreign album cannot be started, and its state is not told.
  auto refused = start_cull_job(state_, services(held_in_features(), models(std::nullopt, std::nullopt)), stranger,
                                request());
  EXPECT_EQ(refused.message(), no_rows);
  // Only the seeded job remains, so the refused start inserted none.
  EXPECT_EQ(cat_.value("SELECT COUNT(*) FROM jobs WHERE job_type = 'cull'"), "1");
}

TEST_F(CullCommands, StartAnswersTheNewJobWithItsRunAndRecordsThePlan) {
  cat_.add_photo(album_, "/photos/spring/a.jpg");
  base::clear_debug_logs();
  // A face model able to detect and read eye state, and no object model.
  auto started = start(ModelCapabilities{.detection = true, .eye_state = true}, std::nullopt);
  ASSERT_TRUE(started) << started.message();
  const std::string job = std::to_string((*started)["id"].get<std::int64_t>());
  const std::string run = cat_.value("SELECT id FROM cull_runs WHERE job_id = " + job);
  nlohmann::ordered_json answer = *started;
  // total is 1, the album's photo count.
  answer.erase("status");  // the thread may have moved on
  answer.erase("phase");
  EXPECT_EQ(answer.dump(), R"({"id":)" + job + R"(,"albumId":)" + std::to_string(album_) +
                               R"(,"total":1,"processed":0,"errorMessage":null,"cullRunId":)" + run +
                               R"(,"cancelRequested":false})");
  // The run row keeps the feature plan and the active model names; with no object slot, object is
  // null.
  EXPECT_EQ(cat_.rows("SELECT enabled_features_json, active_models_json FROM cull_runs WHERE id = " + run).at(0),
            R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":true,"needFaceEmbedding":false,)"
            R"("needEyeState":false,"needObjects":false,"needNeuralGaze":false,)"
            R"("unsupported":["face_embedding_deferred_or_unavailable","object_detector_unavailable"]}|)"
            R"({"face":"facepack","object":null,"scene":"scene"}|)");
  bool logged = false;
  for (const auto& e : base::get_debug_logs()) {
    // The same plan is logged as one debug line, with "-" for the absent object model.
    logged |= e.message ==
              "[cull] FeaturePlan scene=true face_det=true face_emb=false eyes=false objects=false neural_gaze=false "
              "face_model=facepack object_model=- "
              "unsupported=[\"face_embedding_deferred_or_unavailable\", \"object_detector_unavailable\"]";
  }
  EXPECT_TRUE(logged);
  // The album is marked culling while the job runs.
  EXPECT_EQ(cat_.value("SELECT status FROM albums WHERE id = " + std::to_string(album_)), "culling");
}

TEST_F(CullCommands, ASecondStartIsRefusedAndLeavesKeyFacesJobsAlone) {
  const std::int64_t earlier_run = add_run(std::nullopt);
  add_keyfaces_job(earlier_run, "running");
  ASSERT_TRUE(start());
  // A pending key-faces job added after the first start.
  const std::int64_t pending = add_keyfaces_job(add_run(std::nullopt), "pending");

  auto second = start();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.message(), "A cull job is already running for this album. Wait for it to finish or cancel.");
  // That job stays pending, so the refusal comes before any superseding, and no second job is
  // inserted.
  EXPECT_EQ(cat_.value("SELECT status FROM album_keyfaces_jobs WHERE id = " + std::to_string(pending)), "pending");
  EXPECT_EQ(cat_.value("SELECT COUNT(*) FROM jobs"), "1");
}

TEST_F(CullCommands, AStartSupersedesTheAlbumsUnfinishedKeyFacesJobs) {
  add_keyfaces_job(add_run(std::nullopt), "running");
  add_keyfaces_job(add_run(std::nullopt), "completed");
  add_keyfaces_job(add_run(std::nullopt), "pending");
  ASSERT_TRUE(start());
  // The start cancels running and pending key-faces jobs with a reason, and leaves completed ones
  // alone.
  EXPECT_EQ(cat_.rows("SELECT status, error_message FROM album_keyfaces_jobs ORDER BY id"),
            (std::vector<std::string>{"cancelled|superseded by new cull|", "completed|NULL|",
                                      "cancelled|superseded by new cull|"}));
}

TEST_F(CullCommands, AModelSourceErrorIsAnsweredUnchangedAndLeavesNoJob) {
  CullServices s = services(held_in_features(), models(std::nullopt, std::nullopt));
  // A model source that fails.
  s.models = [](const db::SharedDb&, const std::filesystem::path&) -> Result<CullModels> {
    return Error{"model set incomplete: the face models did not load; ensure the models again"};
  };
  auto started = start_cull_job(state_, s, user_, request());
  // The error is answered as given; no job row exists and the album stays ready.
  EXPECT_EQ(started.message(), "model set incomplete: the face models did not load; ensure the models again");
  EXPECT_EQ(cat_.value("SELECT COUNT(*) FROM jobs"), "0");
  EXPECT_EQ(cat_.value("SELECT status FROM albums WHERE id = " + std::to_string(album_)), "ready");
}

TEST_F(CullCommands, CancelOfAnUnknownForeignOrEndedJobChangesNothing) {
  const std::int64_t ended = add_job("completed");
  const std::int64_t stranger = cat_.add_user();
  auto started = start();
  ASSERT_TRUE(started);
  const std::int64_t running = (*started)["id"].get<std::int64_t>();

  // Unknown, ended and foreign cancels still answer success, but leave cancel_requested at 0 and
  // statuses unchanged.
  EXPECT_TRUE(cancel_cull_job(state_, user_, running + 1000));
  EXPECT_TRUE(cancel_cull_job(state_, user_, ended));
  EXPECT_TRUE(cancel_cull_job(state_, stranger, running));
  EXPECT_EQ(cat_.rows("SELECT id, status, cancel_requested FROM jobs ORDER BY id"),
            (std::vector<std::string>{std::to_string(ended) + "|completed|0|",
                                      std::to_string(running) + "|running|0|"}));

  // The owner's cancel marks the job, then the stop flag ends the run.
  EXPECT_TRUE(cancel_cull_job(state_, user_, running));
  // The cancel lets held_in_features hand over to the standard phase, which ends the run
  // cancelled.
  EXPECT_TRUE(events_.wait_for_end());
  // Shutdown joins the job thread, so the final row writes are done before reading.
  state_.shutdown();
  EXPECT_EQ(cat_.rows("SELECT status, cancel_requested FROM jobs WHERE id = " + std::to_string(running)).at(0),
            "cancelled|1|");
}

TEST_F(CullCommands, ACancelOfAJobFromAnEarlierProcessOnlyMarksTheCatalogue) {
  // A running job in the catalogue with no thread in this state.
  const std::int64_t job = add_job("running");
  EXPECT_TRUE(cancel_cull_job(state_, user_, job));
  // The cancel only marks it cancelling with cancel_requested 1; no thread is there to finish it.
  EXPECT_EQ(cat_.rows("SELECT status, cancel_requested FROM jobs WHERE id = " + std::to_string(job)).at(0),
            "cancelling|1|");
}

}  // namespace
}  // namespace lumvane::cull

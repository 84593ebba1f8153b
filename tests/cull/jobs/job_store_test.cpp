/*
 * Exercises the SQLite-backed cull job store against a fresh Catalogue fixture in each test. It
 * covers creating a job with its run, status and phase updates, cancel requests, reads of jobs,
 * runs and photos, and start-up recovery. create_cull_job_and_run writes one jobs row and one
 * cull_runs row and sets the album to culling as one unit; later calls address that pair by job_id
 * and cull_run_id. Assertions read the tables back with raw SQL through cat.rows and cat.value, so
 * they pin column values, NULL handling and updated_at side effects, not only the returned
 * structs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/debug_log.h"
#include "cull/jobs/job_store_cull_album.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/jobs/job_store_cull_runs.h"
#include "db/catalogue_fixture.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;
using db::Connection;

// A fixed setup: no face model, an object model that detects, and a request with overwrite_xmp
// set. The photography type and model names are the values the creation test expects to read back
// from cull_runs.
CullRunSetup setup_for(std::int64_t album_id) {
  CullRunSetup setup;
  setup.album_id = album_id;
  setup.photography_type = "wedding";
  setup.plan = cull::plan_cull_features(std::nullopt, models::ModelCapabilities{.detection = true}, {});
  setup.request.album_id = album_id;
  setup.request.overwrite_xmp = true;
  setup.scene_model = "scene";
  setup.object_model = "object";
  return setup;
}

// Turns the Result into a value or an exception, so tests that only need a job skip error
// handling. gtest reports an exception thrown inside a TEST body as a failure.
CreatedCullJob create_or_throw(Catalogue& cat, std::int64_t album_id) {
  auto created = create_cull_job_and_run(cat.db(), setup_for(album_id));
  if (!created) throw std::runtime_error(created.error().text());
  return *created;
}

// Runs load_cull_job on a pooled connection and unwraps the Result. When known_run is given, it
// decides which run id the job reports; otherwise the store picks one, as LatestJobAndJobReads
// checks.
CullJob load_job(Catalogue& cat, std::int64_t job_id, std::optional<std::int64_t> known_run = std::nullopt) {
  return db::with_conn(cat.db(), [&](Connection& c) { return load_cull_job(c, job_id, known_run); }).value();
}

// Only photos not marked invalid count toward total: three are added, one is invalid, so total is
// 2. The job starts running in phase planning with processed 0 and its result columns NULL. The
// run stores the plan, the model names with face null, and the full prefs JSON. overwrite_xmp is
// also copied to its own column as 1. active_models_json comes out with sorted keys, unlike
// prefs_json.
TEST(CullJobStore, CreationRecordsJobRunAndAlbum) {
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  cat.add_photo(album, "a.jpg");
  cat.add_photo(album, "b.jpg");
  cat.add_photo(album, "c.jpg", "invalid");

  CreatedCullJob created = create_or_throw(cat, album);
  EXPECT_EQ(created.total, 2);

  EXPECT_EQ(cat.rows("SELECT album_id, job_type, status, phase, total, processed, error_message, cancel_requested, "
                     "valid_count, invalid_count, stats_json FROM jobs"),
            (std::vector<std::string>{std::to_string(album) + "|cull|running|planning|2|0|NULL|0|NULL|NULL|NULL|"}));
  EXPECT_EQ(cat.rows("SELECT job_id, status, photography_type, planner_version, enabled_features_json, "
                     "active_models_json, prefs_json, overwrite_xmp, error_message FROM cull_runs"),
            (std::vector<std::string>{
                std::to_string(created.job_id) +
                "|running|wedding|1|"
                R"({"plannerVersion":"1","needSceneEmbedding":true,"needFaceDetection":false,)"
                R"("needFaceEmbedding":false,"needEyeState":false,"needObjects":true,"needNeuralGaze":false,)"
                R"("unsupported":["face_analyzer_unavailable"]}|)"
                R"({"face":null,"object":"object","scene":"scene"}|)"
                R"({"albumId":)" +
                std::to_string(album) +
                R"(,"enableSceneGrouping":false,"enableFaces":false,"enableObjects":false,"enableClosedEyes":false,)"
                R"("enablePersonGrouping":false,"groupingThreshold":"balanced","overwriteXmp":true,)"
                R"("enableNeuralGaze":false,"enableExposureAnalysis":false,"exposureSensitivity":"balanced"}|1|NULL|)"}));
  // Creation sets the album's status to culling in the same step as the inserts.
  EXPECT_EQ(cat.value("SELECT status FROM albums"), "culling");

  // to_json of a CullJob carries the run id passed in and shows cancelRequested as a bool, where
  // the jobs table holds 0.
  const std::string ids = std::to_string(created.job_id) + R"(,"albumId":)" + std::to_string(album);
  EXPECT_EQ(to_json(load_job(cat, created.job_id, created.cull_run_id)).dump(),
            R"({"id":)" + ids + R"(,"status":"running","phase":"planning","total":2,"processed":0,)" +
                R"("errorMessage":null,"cullRunId":)" + std::to_string(created.cull_run_id) +
                R"(,"cancelRequested":false})");
  auto run = db::with_conn(cat.db(), [&](Connection& c) { return load_cull_run(c, created.cull_run_id); }).value();
  EXPECT_EQ(to_json(run).dump(), R"({"id":)" + std::to_string(created.cull_run_id) + R"(,"albumId":)" +
                                     std::to_string(album) + R"(,"jobId":)" + std::to_string(created.job_id) +
                                     R"(,"status":"running","photographyType":"wedding","plannerVersion":"1",)"
                                     R"("overwriteXmp":true})");
}

// Two guards are checked. A second create for an album with an active cull is refused with
// kCullAlreadyRunning's text and adds no row. A failure partway through creation undoes everything
// already written.
TEST(CullJobStore, CreationIsRefusedWhileACullIsActiveAndLeavesNothingWhenItFails) {
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  create_or_throw(cat, album);
  auto second = create_cull_job_and_run(cat.db(), setup_for(album));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "A cull job is already running for this album. Wait for it to finish or cancel.");
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM jobs"), "1");

  // A statement failing after the job insert takes the job back out with it.
  const std::int64_t other = cat.add_album();
  // A temporary trigger makes every cull_runs insert abort, so creation fails after its jobs
  // insert. SQLite's RAISE message surfaces as the error text with a "sqlite: " prefix.
  cat.exec("CREATE TEMP TRIGGER refuse_runs BEFORE INSERT ON cull_runs BEGIN SELECT RAISE(ABORT, 'no runs'); END");
  auto failed = create_cull_job_and_run(cat.db(), setup_for(other));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "sqlite: no runs");
  // No leftover job row and the album still ready show that the job insert and the album update
  // were undone along with the failed run insert.
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM jobs WHERE album_id = " + std::to_string(other)), "0");
  EXPECT_EQ(cat.value("SELECT status FROM albums WHERE id = " + std::to_string(other)), "ready");
  EXPECT_FALSE(count_active_cull_jobs(cat.db(), other).value());
}

// Two threads create a cull for the same empty album at once. The test requires the active-cull
// check and the inserts to exclude each other, so exactly one create succeeds and the other gets
// the already-running error. The jthreads join when the inner scope closes, before outcomes are
// read.
TEST(CullJobStore, TwoStartsAtOnceCreateOneCull) {
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  std::vector<std::string> outcomes(2);
  {
    std::vector<std::jthread> starts;
    for (std::string& outcome : outcomes) {
      starts.emplace_back([&cat, &outcome, album] {
        auto created = create_cull_job_and_run(cat.db(), setup_for(album));
        outcome = created ? "created" : created.error().text();
      });
    }
  }
  // Sorting removes any dependence on which thread won. The expected order holds because
  // kCullAlreadyRunning starts with a capital A, which sorts before the lowercase c of "created".
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::string>{kCullAlreadyRunning, "created"}));
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM cull_runs"), "1");
}

// Each case gets a fresh catalogue and one new cull, backdates updated_at on all three tables,
// applies one sequence of store calls, then checks job, run and album status together.
// earlier_completed_run first creates and completes another cull for the album. That decides where
// a later failure leaves the album: culled if a completed run exists, ready otherwise.
TEST(CullJobStore, StatusTransitions) {
  using Act = std::function<void(db::SharedDb&, const CreatedCullJob&, std::int64_t album)>;
  struct Case {
    const char* name;
    bool earlier_completed_run;
    Act act;
    std::string want;
  };
  const Case cases[] = {
      {"completed", false,
       [](db::SharedDb& db, const CreatedCullJob& c, std::int64_t album) {
         ASSERT_TRUE(set_cull_phase(db, c.job_id, "features"));
         ASSERT_TRUE(set_cull_job_processed(db, c.job_id, 2));
         // set_cull_status updates the job and the run together. The album status and the job
         // phase are set by their own calls here, and the expected phase is the last one set,
         // finalizing.
         ASSERT_TRUE(set_cull_status(db, c.job_id, c.cull_run_id, kCullFinalizing));
         ASSERT_TRUE(set_cull_status(db, c.job_id, c.cull_run_id, kCullCompleted));
         ASSERT_TRUE(set_album_status(db, album, "culled"));
         ASSERT_TRUE(set_cull_phase(db, c.job_id, "finalizing"));
       },
       "job completed/finalizing/2/cancel 0/NULL run completed/NULL album culled"},
      {"failed, first cull", false,
       [](db::SharedDb& db, const CreatedCullJob& c, std::int64_t) {
         // mark_cull_failed writes the message to both job and run and leaves the phase at
         // planning. The album goes back to ready because it has no completed run.
         ASSERT_TRUE(mark_cull_failed(db, c.job_id, c.cull_run_id, "scene model crashed"));
       },
       "job failed/planning/0/cancel 0/scene model crashed run failed/scene model crashed album ready"},
      {"failed after an earlier completed run", true,
       [](db::SharedDb& db, const CreatedCullJob& c, std::int64_t) {
         // With an earlier completed run for the album, the same failure returns the album to
         // culled instead of ready.
         ASSERT_TRUE(mark_cull_failed(db, c.job_id, c.cull_run_id, "disk full"));
       },
       "job failed/planning/0/cancel 0/disk full run failed/disk full album culled"},
      {"cancelled", false,
       [](db::SharedDb& db, const CreatedCullJob& c, std::int64_t) {
         // request_cull_cancel sets cancel_requested and, as the next case shows, turns a running
         // job into cancelling while the run stays running and the album stays culling.
         // mark_cull_cancelled then ends both job and run as cancelled, and the album returns to
         // ready.
         ASSERT_TRUE(request_cull_cancel(db, c.job_id));
         ASSERT_TRUE(is_cull_cancel_requested(db, c.job_id).value());
         ASSERT_TRUE(mark_cull_cancelled(db, c.job_id, c.cull_run_id));
       },
       "job cancelled/planning/0/cancel 1/NULL run cancelled/NULL album ready"},
      {"cancel requested, not yet acted on", true,
       [](db::SharedDb& db, const CreatedCullJob& c, std::int64_t) { ASSERT_TRUE(request_cull_cancel(db, c.job_id)); },
       "job cancelling/planning/0/cancel 1/NULL run running/NULL album culling"},
      {"cancel after the job ended", false,
       [](db::SharedDb& db, const CreatedCullJob& c, std::int64_t) {
         // Cancelling a job that has already failed still returns success but changes nothing:
         // cancel_requested stays 0 and is_cull_cancel_requested reports false.
         ASSERT_TRUE(mark_cull_failed(db, c.job_id, c.cull_run_id, "boom"));
         ASSERT_TRUE(request_cull_cancel(db, c.job_id));
         ASSERT_FALSE(is_cull_cancel_requested(db, c.job_id).value());
       },
       "job failed/planning/0/cancel 0/boom run failed/boom album ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    const std::int64_t album = cat.add_album();
    // The earlier cull must be completed before the next create, because creation is refused while
    // a cull for the album is active.
    if (c.earlier_completed_run) {
      CreatedCullJob earlier = create_or_throw(cat, album);
      ASSERT_TRUE(set_cull_status(cat.db(), earlier.job_id, earlier.cull_run_id, kCullCompleted));
    }
    CreatedCullJob created = create_or_throw(cat, album);
    // Backdating every updated_at to one fixed old value lets the checks below tell which rows the
    // case's calls touched.
    cat.exec("UPDATE jobs SET updated_at = '2000-01-01 00:00:00'; UPDATE cull_runs SET updated_at = "
             "'2000-01-01 00:00:00'; UPDATE albums SET updated_at = '2000-01-01 00:00:00'");
    c.act(cat.db(), created, album);

    const std::string job = std::to_string(created.job_id);
    const std::string run = std::to_string(created.cull_run_id);
    EXPECT_EQ("job " + cat.value("SELECT status || '/' || phase || '/' || processed || '/cancel ' || "
                                 "cancel_requested || '/' || ifnull(error_message, 'NULL') FROM jobs WHERE id = " +
                                 job) +
                  " run " +
                  cat.value("SELECT status || '/' || ifnull(error_message, 'NULL') FROM cull_runs WHERE id = " + run) +
                  " album " + cat.value("SELECT status FROM albums"),
              c.want);
    // Every change moved updated_at; what stayed as created kept it.
    const std::string old = "'2000-01-01 00:00:00'";
    EXPECT_EQ(cat.value("SELECT updated_at <> " + old + " FROM jobs WHERE id = " + job), "1");
    // The comparison of two booleans holds only if updated_at moved exactly when status left its
    // creation value, running for the run and culling for the album.
    EXPECT_EQ(cat.value("SELECT (updated_at <> " + old + ") = (status <> 'running') FROM cull_runs WHERE id = " + run),
              "1");
    // Each catalogue here has a single album, so no WHERE clause is needed.
    EXPECT_EQ(cat.value("SELECT (updated_at <> " + old + ") = (status <> 'culling') FROM albums"), "1");
  }
}

// load_latest_cull_job looks only at cull jobs of the given album. An import job alone yields no
// job, and an unknown album id yields no job rather than an error. load_cull_job on the import
// job's id fails with the no-rows error, so a non-cull job cannot be read through it.
TEST(CullJobStore, LatestJobAndJobReads) {
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  const std::int64_t import_job =
      cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'completed')", {album});
  auto latest = [&](std::int64_t album_id) {
    return db::with_conn(cat.db(), [&](Connection& c) { return load_latest_cull_job(c, album_id); }).value();
  };
  EXPECT_FALSE(latest(album));
  EXPECT_FALSE(latest(album + 1));

  auto import_read = db::with_conn(cat.db(), [&](Connection& c) { return load_cull_job(c, import_job, std::nullopt); });
  ASSERT_FALSE(import_read);
  EXPECT_EQ(import_read.error().text(), "sqlite: Query returned no rows");

  CreatedCullJob first = create_or_throw(cat, album);
  ASSERT_TRUE(mark_cull_failed(cat.db(), first.job_id, first.cull_run_id, "x"));
  // The failed first cull does not block a second one, and the latest read returns the newer job
  // with its own run.
  CreatedCullJob second = create_or_throw(cat, album);
  ASSERT_TRUE(latest(album));
  EXPECT_EQ(latest(album)->id, second.job_id);
  EXPECT_EQ(latest(album)->cull_run_id, second.cull_run_id);

  // A second run of one job: the newest is the job's run unless one is known.
  const std::int64_t newer_run =
      cat.insert("INSERT INTO cull_runs (album_id, job_id, status) VALUES (?1, ?2, 'running')", {album, second.job_id});
  // With two runs on one job and no run given, the job reports the run inserted later. Passing the
  // known run overrides that choice.
  EXPECT_EQ(load_job(cat, second.job_id).cull_run_id, newer_run);
  EXPECT_EQ(load_job(cat, second.job_id, second.cull_run_id).cull_run_id, second.cull_run_id);

  // Once the job has no runs left, both reads still succeed and cullRunId serialises as JSON null.
  cat.exec("DELETE FROM cull_runs WHERE job_id = " + std::to_string(second.job_id));
  EXPECT_EQ(to_json(load_job(cat, second.job_id))["cullRunId"], nullptr);
  EXPECT_EQ(to_json(*latest(album))["cullRunId"], nullptr);

  // A run whose job row is gone keeps its row with jobId null.
  cat.exec("DELETE FROM jobs WHERE id = " + std::to_string(first.job_id));
  auto run = db::with_conn(cat.db(), [&](Connection& c) { return load_cull_run(c, first.cull_run_id); }).value();
  EXPECT_EQ(to_json(run)["jobId"], nullptr);
  EXPECT_TRUE(is_cull_cancel_requested(cat.db(), first.job_id).value());  // gone: workers stop

  auto missing_run = db::with_conn(cat.db(), [&](Connection& c) { return load_cull_run(c, 9999); });
  EXPECT_EQ(missing_run.error().text(), "sqlite: Query returned no rows");
  // Unlike the latest-job read, this lookup treats an unknown album as an error, with the same
  // no-rows text.
  EXPECT_EQ(load_album_photography_type(cat.db(), 9999).error().text(), "sqlite: Query returned no rows");
  EXPECT_EQ(load_album_photography_type(cat.db(), album).value(), "wedding");
}

// Here a cull job counts as active with status running, finalizing or cancelling. Completed,
// failed and cancelled cull jobs and a running import job are not counted. find_active_cull_jobs
// groups ids by album in the order the album list is given: c, then b with none, then a.
// count_active_cull_jobs is used as a bool.
TEST(CullJobStore, ActiveJobQueries) {
  Catalogue cat;
  const std::int64_t a = cat.add_album();
  const std::int64_t b = cat.add_album();
  const std::int64_t c = cat.add_album();
  auto add_job = [&](std::int64_t album, const char* status) {
    return cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', ?2)", {album, status});
  };
  const std::int64_t a_running = add_job(a, "running");
  add_job(a, "completed");
  const std::int64_t a_finalizing = add_job(a, "finalizing");
  const std::int64_t c_cancelling = add_job(c, "cancelling");
  add_job(b, "failed");
  add_job(b, "cancelled");
  cat.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'running')", {b});

  const std::int64_t albums[] = {c, b, a};
  // Album after album; within one album in whatever order the index gives.
  std::vector<std::int64_t> active = find_active_cull_jobs(cat.db(), albums).value();
  ASSERT_EQ(active.size(), 3u);
  // Only a's two jobs may come in either order. Sorting from the second element onward makes the
  // check independent of index order while still requiring c's job first.
  std::sort(active.begin() + 1, active.end());
  EXPECT_EQ(active, (std::vector<std::int64_t>{c_cancelling, a_running, a_finalizing}));
  // An empty album list gives an empty result, not an error.
  EXPECT_TRUE(find_active_cull_jobs(cat.db(), {}).value().empty());
  EXPECT_TRUE(count_active_cull_jobs(cat.db(), a).value());
  EXPECT_FALSE(count_active_cull_jobs(cat.db(), b).value());
  EXPECT_TRUE(count_active_cull_jobs(cat.db(), c).value());

  // Cancelling a job that does not exist changes nothing and is no error.
  EXPECT_TRUE(request_cull_cancel(cat.db(), 9999));
  EXPECT_EQ(cat.value("SELECT COUNT(*) FROM jobs WHERE cancel_requested = 1"), "0");
}

// load_photos_for_cull returns only this album's photos, leaving out pending and invalid ones even
// when dated earliest. In this case the undated photo comes first, then photos by capture time,
// and the two tied photos keep their insertion order. is_corrupted comes from photo_quality.
// preview_path is optional and prints as - when absent.
TEST(CullJobStore, PhotosForCullComeInCaptureOrder) {
  Catalogue cat;
  const std::int64_t album = cat.add_album();
  const std::int64_t later = cat.add_photo(album, "later.jpg", "indexed", "2024-01-02 08:00:00");
  const std::int64_t undated = cat.add_photo(album, "undated.jpg");
  cat.add_photo(album, "pending.jpg", "pending", "2000-01-01 00:00:00");
  cat.add_photo(album, "invalid.jpg", "invalid");
  const std::int64_t tie_a = cat.add_photo(album, "tie_a.jpg", "indexed", "2024-01-01 08:00:00");
  const std::int64_t tie_b = cat.add_photo(album, "tie_b.jpg", "indexed", "2024-01-01 08:00:00");
  cat.insert("INSERT INTO photo_quality (photo_id, is_corrupted) VALUES (?1, 1)", {tie_b});
  cat.insert("UPDATE photos SET preview_path = '/p/later.jpg' WHERE id = ?1", {later});
  cat.add_photo(cat.add_album(), "other_album.jpg");

  std::vector<std::string> got;
  const std::vector<CullPhoto> photos = load_photos_for_cull(cat.db(), album).value();
  for (const CullPhoto& p : photos) {
    got.push_back(std::to_string(p.id) + " " + p.file_path + " " + p.preview_path.value_or("-") + " " +
                  (p.is_corrupted ? "corrupted" : "ok"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{std::to_string(undated) + " undated.jpg - ok",
                                           std::to_string(tie_a) + " tie_a.jpg - ok",
                                           std::to_string(tie_b) + " tie_b.jpg - corrupted",
                                           std::to_string(later) + " later.jpg /p/later.jpg ok"}));
}

// fail_interrupted_cull_jobs turns each active cull, cancelling ones included, into failed with
// kCullInterrupted on both job and run, and returns their job ids, here in creation order. Albums
// are restored as a failure would leave them: culled if an earlier run completed, ready otherwise.
// Completed jobs are untouched, and a second call finds nothing.
TEST(CullJobStore, CullsLeftActiveByAnEndedProcessAreFailedAtStartUp) {
  base::clear_debug_logs();
  Catalogue cat;
  const std::int64_t culled_before = cat.add_album();
  const std::int64_t first_cull = cat.add_album();
  const std::int64_t finished = cat.add_album();

  CreatedCullJob earlier = create_or_throw(cat, culled_before);
  ASSERT_TRUE(set_cull_status(cat.db(), earlier.job_id, earlier.cull_run_id, kCullCompleted));
  CreatedCullJob running = create_or_throw(cat, culled_before);
  CreatedCullJob cancelling = create_or_throw(cat, first_cull);
  // The cancelling job is active too, and its album has no completed run, so the album ends ready.
  ASSERT_TRUE(request_cull_cancel(cat.db(), cancelling.job_id));
  CreatedCullJob done = create_or_throw(cat, finished);
  ASSERT_TRUE(set_cull_status(cat.db(), done.job_id, done.cull_run_id, kCullCompleted));
  ASSERT_TRUE(set_album_status(cat.db(), finished, "culled"));

  EXPECT_EQ(fail_interrupted_cull_jobs(cat.db()).value(),
            (std::vector<std::int64_t>{running.job_id, cancelling.job_id}));
  EXPECT_EQ(cat.rows("SELECT j.id, j.status, j.error_message, r.status, r.error_message, a.status FROM jobs j "
                     "JOIN cull_runs r ON r.job_id = j.id JOIN albums a ON a.id = j.album_id ORDER BY j.id"),
            (std::vector<std::string>{
                std::to_string(earlier.job_id) + "|completed|NULL|completed|NULL|culled|",
                std::to_string(running.job_id) + "|failed|" + kCullInterrupted + "|failed|" + kCullInterrupted +
                    "|culled|",
                std::to_string(cancelling.job_id) + "|failed|" + kCullInterrupted + "|failed|" + kCullInterrupted +
                    "|ready|",
                std::to_string(done.job_id) + "|completed|NULL|completed|NULL|culled|"}));
  EXPECT_FALSE(count_active_cull_jobs(cat.db(), culled_before).value());
  EXPECT_TRUE(fail_interrupted_cull_jobs(cat.db()).value().empty());
}

}  // namespace
}  // namespace lumvane::cull

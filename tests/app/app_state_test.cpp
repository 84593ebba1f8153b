/*
 * Starts application state on temporary data folders and checks what start-up does. On a first
 * start it creates the folders, catalogue, secret file and writer thread. Any failing step ends
 * start-up with a text naming the cause. A later start turns an import left running into a failed
 * one, and a second state is refused while the first still holds the folder. StatsSyncTest adds a
 * loopback HTTP stub as the gallery API and checks when the usage-stats sync skips and when it
 * posts on its own thread.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/usage_stats.h"
#include "base/debug_log.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "library/import_job_records.h"
#include "support/app_state.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/sql_exec.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

namespace fs = std::filesystem;

// A shell that only keeps the state, as the real hosts do.
class BareHost : public shell::ShellHost {
 public:
  // Drops events and opens nothing; only the state registration is needed.
  void emit(const std::string&, const std::string&) override {}
  Status open_url(const std::string&) override { return Status::ok(); }
};

std::set<std::string> thread_names() {
  std::set<std::string> names;
  // On Linux each thread appears under /proc/self/task, and its comm file holds the thread's name.
  // That lets the test see the catalogue writer thread by its name.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears variables that start-up reads, so values from the surrounding environment cannot
    // change the outcome.
    env_.unset("LUMVANE_JWT_SECRET");
    env_.unset("LUMVANE_OAUTH_REDIRECT_URI");
    env_.unset("LUMVANE_OAUTH_CALLBACK_BIND");
  }
  testing::ScopedEnv env_;
  testing::TempDir dir_;
  BareHost host_;
  shell::TaskRuntime runtime_{1, 1};
  shell::AppHandle app_{&host_, &runtime_};
};

TEST_F(AppStateTest, FirstStartCreatesFoldersCatalogueSecretAndWriterThread) {
  auto state = create_app_state(dir_.path(), app_);
  ASSERT_TRUE(state.is_ok()) << state.message();
  for (const char* folder : {"previews", "logs", "previews/manual_edit"})
    EXPECT_TRUE(fs::is_directory(dir_ / folder)) << folder;
  for (const char* file : {"lumvane.db", "auth_jwt_secret"}) EXPECT_TRUE(fs::is_regular_file(dir_ / file)) << file;
  EXPECT_EQ(app_data_dir(**state), dir_.path());
  EXPECT_TRUE(thread_names().count("db-writer"));
  // Seven days is the access-token lifetime when no setting overrides it.
  EXPECT_EQ((*state)->sign_in.config.access_token_days, 7);
}

TEST_F(AppStateTest, EachFailingStepEndsStartUpWithItsText) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&, testing::ScopedEnv&)> arrange;
    std::string want_prefix;
  };
  // Each case blocks one start-up step: a file where a folder belongs, a folder where the
  // catalogue file belongs, or a redirect address without a port.
  const Case cases[] = {
      {"a file named previews", [](const fs::path& d, testing::ScopedEnv&) { std::ofstream(d / "previews") << "x"; },
       "Not a directory"},
      {"a file named logs", [](const fs::path& d, testing::ScopedEnv&) { std::ofstream(d / "logs") << "x"; },
       "Not a directory"},
      {"a folder named lumvane.db", [](const fs::path& d, testing::ScopedEnv&) { fs::create_directories(d / "lumvane.db"); },
       "sqlite: "},
      {"a redirect address without a port",
       [](const fs::path&, testing::ScopedEnv& env) {
         env.set("LUMVANE_OAUTH_REDIRECT_URI", "http://127.0.0.1/oauth/callback");
       },
       "LUMVANE_OAUTH_REDIRECT_URI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder and its own environment object, so one case's arrangement
    // cannot affect another.
    testing::TempDir dir;
    testing::ScopedEnv env;
    c.arrange(dir.path(), env);
    auto state = create_app_state(dir.path(), app_);
    ASSERT_FALSE(state.is_ok());
    // Only a substring is checked, because operating-system or sqlite text follows the expected
    // part.
    EXPECT_NE(state.message().find(c.want_prefix), std::string::npos) << state.message();
  }
}

TEST_F(AppStateTest, CancellingOneCullJobLeavesTheOtherAndUnknownIdsAreStillRecorded) {
  auto state = testing::make_app_state(dir_);
  auto first = state->cull_jobs.register_job(1);
  auto second = state->cull_jobs.register_job(2);
  EXPECT_TRUE(state->cull_jobs.cancel(1).is_ok());
  EXPECT_TRUE(first.stop_requested());
  EXPECT_FALSE(second.stop_requested());
  // Cancelling an id that was never registered still succeeds.
  EXPECT_TRUE(state->cull_jobs.cancel(99).is_ok());  // a job of an earlier run: no flag, no error
}

// What a process killed mid-import leaves: the album 'importing', its job
// 'running', some photos indexed and the rest still pending. Another album's
// finished import beside it.
void seed_killed_import(const fs::path& db_file) {
  // Needs the catalogue tables to exist already; the test below creates them with a first start
  // before seeding.
  testing::exec_sql(db_file, R"SQL(
    INSERT INTO users (id, display_name, email) VALUES (1, 'Ann', 'ann@example.com');
    INSERT INTO albums (id, user_id, name, root_path, photography_type, status)
      VALUES (1, 1, 'Killed', '/photos/a', 'weddings', 'importing'), (2, 1, 'Done', '/photos/b', 'weddings', 'ready');
    INSERT INTO jobs (id, album_id, job_type, status, total, processed) VALUES (1, 1, 'import', 'running', 4, 2),
      (2, 2, 'import', 'completed', 1, 1);
    INSERT INTO photos (album_id, file_path, file_name, status) VALUES (1, '/photos/a/1.jpg', '1.jpg', 'indexed'),
      (1, '/photos/a/2.jpg', '2.jpg', 'invalid'), (1, '/photos/a/3.jpg', '3.jpg', 'pending'),
      (1, '/photos/a/4.jpg', '4.jpg', 'pending'), (2, '/photos/b/1.jpg', '1.jpg', 'indexed');
  )SQL");
}

std::vector<std::string> import_rows(const fs::path& db_file) {
  // Job rows come first, each with its album's status and "-" for a null error, followed by photo
  // rows ordered by album and path.
  auto rows = testing::query_rows(db_file, "SELECT j.id, j.status, IFNULL(j.error_message, '-'), a.status FROM jobs j "
                                           "JOIN albums a ON a.id = j.album_id ORDER BY j.id");
  for (const std::string& photo :
       testing::query_rows(db_file, "SELECT file_path, status FROM photos ORDER BY album_id, file_path")) {
    rows.push_back(photo);
  }
  return rows;
}

TEST_F(AppStateTest, AnImportLeftRunningByAKilledProcessEndsFailedAndItsIndexedPhotosStay) {
  // This first state is a temporary that is destroyed at the end of the statement, leaving the
  // folder free for the second start.
  ASSERT_TRUE(create_app_state(dir_.path(), app_).is_ok());  // the catalogue's tables
  seed_killed_import(dir_ / "lumvane.db");

  auto state = create_app_state(dir_.path(), app_);
  ASSERT_TRUE(state.is_ok()) << state.message();
  // The second start marks job 1 failed with the interrupted-import text and album 1 as error, and
  // turns its pending photos invalid. Indexed and already-invalid photos keep their status, and
  // album 2 is untouched.
  EXPECT_EQ(import_rows(dir_ / "lumvane.db"),
            (std::vector<std::string>{"1|failed|" + std::string(library::kImportInterrupted) + "|error",
                                      "2|completed|-|ready", "/photos/a/1.jpg|indexed", "/photos/a/2.jpg|invalid",
                                      "/photos/a/3.jpg|invalid", "/photos/a/4.jpg|invalid",
                                      "/photos/b/1.jpg|indexed"}));
}

TEST_F(AppStateTest, ASecondStateOnTheSameDataFolderIsRefusedAndTouchesNothing) {
  auto first = create_app_state(dir_.path(), app_);
  ASSERT_TRUE(first.is_ok()) << first.message();
  // The first program's import is running.
  seed_killed_import(dir_ / "lumvane.db");
  const auto before = import_rows(dir_ / "lumvane.db");

  auto second = create_app_state(dir_.path(), app_);
  ASSERT_FALSE(second.is_ok());
  // The refusal comes before any recovery work, so the running import seeded beside the live first
  // state is left as it was.
  EXPECT_EQ(second.message(), data_folder_in_use_text(dir_.path()));
  EXPECT_EQ(import_rows(dir_ / "lumvane.db"), before);

  // Releasing the first state frees the data folder, so the third start succeeds.
  first->reset();
  auto third = create_app_state(dir_.path(), app_);
  EXPECT_TRUE(third.is_ok()) << third.message();
}

class StatsSyncTest : public AppStateTest {
 protected:
  void SetUp() override {
    AppStateTest::SetUp();
    state_ = testing::make_app_state(dir_);
    host_.manage(state_.get());
    // Records the body of the single endpoint the sync posts to and answers an empty JSON object.
    stub_.server().Post("/api/users/lumvane-app", [this](const httplib::Request& req, httplib::Response& res) {
      posted_body_ = req.body;
      res.set_content("{}", "application/json");
    });
    stub_.start();
    // The base URL carries a trailing slash, and the post is still expected to reach
    // /api/users/lumvane-app.
    env_.set("VITE_LUMVANE_GALLERY_API_URL", stub_.url("/api") + "/");
  }
  void TearDown() override { host_.manage(nullptr); }

  void sign_in(std::int64_t user_id, std::chrono::seconds valid_for) {
    // The session expires valid_for after now, so a negative duration gives one that has already
    // expired.
    state_->sign_in.session.value = auth::AuthSession{user_id, "a@b", "a", std::nullopt, "tok", base::utc_now() + valid_for};
  }
  std::string last_log() { return base::get_debug_logs().back().message; }

  std::unique_ptr<AppState> state_;
  testing::LoopbackServer stub_;
  std::string posted_body_;
};

TEST_F(StatsSyncTest, SkipsUntilASessionOfThatUserHoldsAGalleryToken) {
  // Each of the four attempts below lacks one condition: no session, a different user, an expired
  // session, or a blank token. All of them log this same line.
  const std::string not_ready = "[stats] skipped: Firebase ID token is not ready for user=1";
  post_usage_stats(app_, 1);
  EXPECT_EQ(last_log(), not_ready);  // nobody signed in
  sign_in(2, std::chrono::hours(1));
  state_->sign_in.gallery_id_token.value = "gal";
  post_usage_stats(app_, 1);
  EXPECT_EQ(last_log(), not_ready);  // another user
  sign_in(1, std::chrono::seconds(-1));
  post_usage_stats(app_, 1);
  EXPECT_EQ(last_log(), not_ready);  // expired
  sign_in(1, std::chrono::hours(1));
  state_->sign_in.gallery_id_token.value = "   ";
  post_usage_stats(app_, 1);
  EXPECT_EQ(last_log(), not_ready);  // blank token
  // Spaces and slashes alone are expected to count as an empty URL.
  env_.set("VITE_LUMVANE_GALLERY_API_URL", " // ");
  post_usage_stats(app_, 1);
  EXPECT_EQ(last_log(), "[stats] skipped: VITE_LUMVANE_GALLERY_API_URL is empty");
  // No attempt reached the stub.
  EXPECT_TRUE(posted_body_.empty());
}

TEST_F(StatsSyncTest, SendsOnItsOwnThreadOnceReady) {
  sign_in(1, std::chrono::hours(1));
  // The padded token is expected to be accepted, unlike the blank one in the previous test.
  state_->sign_in.gallery_id_token.value = " gal ";
  base::clear_debug_logs();
  start_stats_sync(app_, 0);  // ids below 1 start nothing
  EXPECT_TRUE(base::get_debug_logs().empty());
  start_stats_sync(app_, 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The post runs on another thread, so the test polls the log for up to ten seconds.
  while (std::chrono::steady_clock::now() < deadline) {
    auto logs = base::get_debug_logs();
    if (!logs.empty() && logs.back().message.rfind("[stats] ok", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(last_log(), "[stats] ok status=200 body={}");
  // All three counts are zero because this test seeded no albums or photos.
  EXPECT_EQ(posted_body_, R"({"projects":0,"images_imported":0,"images_culled":0})");
}

}  // namespace
}  // namespace lumvane::app

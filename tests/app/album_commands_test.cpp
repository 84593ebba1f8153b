// The album, photo-listing and import-job commands through the real command
// table: a signed-in user reaches only that user's albums.
#include "app/album_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/local_accounts.h"
#include "base/debug_log.h"
#include "base/json_reader.h"
#include "db/shared_db.h"
#include "support/app_state.h"
#include "support/command_call.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

using nlohmann::json;
using shell::CallAnswer;

// Keeps the state as the real hosts do, so background work can find it.
class BareHost : public shell::ShellHost {
 public:
  // Events are dropped and open_url succeeds without doing anything. The tests only look at
  // command answers, the catalogue rows and the debug log.
  void emit(const std::string&, const std::string&) override {}
  Status open_url(const std::string&) override { return Status::ok(); }
};

// The exact log line a usage-stats sync writes when the gallery URL variable is unset. SetUp
// unsets that variable, so each sync attempt leaves this line, and stats_lines can count the
// attempts.
constexpr const char* kStatsSkipped = "[stats] skipped: VITE_LUMVANE_GALLERY_API_URL is empty";

class AlbumCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unsetting the URL means no background sync can send anything during these tests.
    env_.unset("VITE_LUMVANE_GALLERY_API_URL");
    // Registers the state with the host so work started by commands can find it. TearDown clears
    // the registration before the members are destroyed, and state_ is destroyed first because it
    // is declared last.
    host_.manage(state_.get());
  }
  void TearDown() override { host_.manage(nullptr); }

  CallAnswer call(std::string_view name, json payload) {
    // The answer's text is JSON, so a rejected string comes back quoted, as in "\"Not
    // authenticated\"".
    return testing::call_command(name, std::move(payload), state_.get(), app_);
  }

  // A call whose payload text is parsed as a host parses it, repeated keys noted.
  CallAnswer call_text(std::string_view name, const std::string& payload_text) {
    // The answer may arrive on a runtime thread. The responder stores it under the mutex and wakes
    // the waiting test.
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CallAnswer> got;
    shell::Responder responder([&](CallAnswer a) {
      std::lock_guard lock(mu);
      got = std::move(a);
      cv.notify_all();
    });
    Payload p;
    // Objects built with nlohmann::json cannot hold a key twice, so only this text path can
    // produce the "duplicate field" rejection.
    p.value = base::parse_json_noting_duplicates(payload_text, p.duplicate_keys);
    EXPECT_TRUE(dispatch_command(name, std::move(p), responder, state_.get(), app_));
    std::unique_lock lock(mu);
    // The wait is bounded at ten seconds. If no answer comes, a Reject with "<no answer>" is
    // returned, so the test fails on the comparison instead of hanging.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); });
    return got.value_or(CallAnswer{CallAnswer::Kind::Reject, "\"<no answer>\""});
  }

  void exec(const std::string& sql) {
    auto done = db::with_conn(state_->db, [&](db::Connection& conn) { return conn.execute_batch(sql); });
    ASSERT_TRUE(done) << done.error().text();
  }
  std::string rows(const std::string& sql) {
    auto got = db::with_conn(state_->db, [&](db::Connection& conn) {
      return conn.query_rows(sql, {}, [](const db::Row& row) {
        std::string line;
        // Each column is followed by "|", and SQL null shows as NULL, so a COUNT(*) of zero
        // renders as "0|" and then a newline.
        for (int i = 0; i < row.column_count(); ++i) line += (row.is_null(i) ? "NULL" : row.text(i)) + "|";
        return line;
      });
    });
    EXPECT_TRUE(got) << got.error().text();
    std::string out;
    // A failed query has already been recorded by EXPECT_TRUE; an empty string is returned in its
    // place.
    for (const auto& line : got ? *got : std::vector<std::string>{}) out += line + "\n";
    return out;
  }

  // Ann (user 1) signs in; Bob (user 2) owns album 6 with a running cull and
  // key-faces job; Ann owns album 5 with the same.
  void sign_in_and_seed() {
    // Registering also signs this first user in, which makes the user id 1 and the owner of album
    // 5 below.
    ASSERT_TRUE(auth::auth_register(state_->sign_in, {"ann@example.com", "secret12", {}, {}}));
    // The second user is inserted directly and never signs in. Jobs 50 and 51 belong to album 5,
    // jobs 60 and 61 to album 6, and only 51 is finished.
    exec("INSERT INTO users (id, display_name, email) VALUES (2, 'bob', 'bob@example.com');"
         "INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES (5, 1, 'Mine', '/p', 'weddings');"
         "INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES (6, 2, 'Theirs', '/q', 'weddings');"
         "INSERT INTO photos (album_id, file_path, file_name) VALUES (5, '/p/a.jpg', 'a.jpg');"
         "INSERT INTO photos (album_id, file_path, file_name) VALUES (6, '/q/b.jpg', 'b.jpg');"
         "INSERT INTO jobs (id, album_id, job_type, status) VALUES (50, 5, 'cull', 'running');"
         "INSERT INTO jobs (id, album_id, job_type, status) VALUES (51, 5, 'import', 'completed');"
         "INSERT INTO jobs (id, album_id, job_type, status) VALUES (60, 6, 'cull', 'running');"
         "INSERT INTO jobs (id, album_id, job_type, status) VALUES (61, 6, 'import', 'running');");
    // Each album gets its own cull run and a running key-faces job, so the delete test can see
    // which album's job is removed.
    exec("INSERT INTO cull_runs (id, album_id) VALUES (5, 5), (6, 6);"
         "INSERT INTO album_keyfaces_jobs (album_id, cull_run_id, status) VALUES (5, 5, 'running'), (6, 6, 'running');");
  }

  std::size_t stats_lines() {
    std::size_t n = 0;
    // Adds the boolean comparison, 0 or 1, for each matching log entry.
    for (const auto& e : base::get_debug_logs()) n += e.message == kStatsSkipped;
    return n;
  }

  testing::ScopedEnv env_;
  testing::TempDir dir_;
  BareHost host_;
  shell::TaskRuntime runtime_{2, 2};
  shell::AppHandle app_{&host_, &runtime_};
  // Created from dir_, which is declared earlier and so already exists.
  std::unique_ptr<AppState> state_ = testing::make_app_state(dir_);
};

TEST_F(AlbumCommandsTest, SignedOutEveryCommandIsRefusedAndNothingChanges) {
  const std::pair<const char*, json> calls[] = {
      {"create_album", {{"request", {{"name", "A"}, {"rootPath", "/p"}, {"photographyType", "other"},
                                     {"includeSubfolders", true}, {"generatePreviews", true}}}}},
      {"delete_albums", {{"albumIds", {1}}}},
      {"list_albums", json::object()},
      {"get_album", {{"albumId", 1}}},
      {"list_photos", {{"request", {{"albumId", 1}}}}},
      {"get_import_job", {{"jobId", 1}}},
      {"get_latest_import_job", {{"albumId", 1}}},
  };
  for (const auto& [name, payload] : calls) {
    SCOPED_TRACE(name);
    CallAnswer answer = call(name, payload);
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Reject);
    EXPECT_EQ(answer.text, "\"Not authenticated\"");
  }
  // The count is zero: even the refused create_album wrote no album row.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM albums"), "0|\n");
}

TEST_F(AlbumCommandsTest, TheCreateRequestIsReadStrictlyBeforeTheBodyRuns) {
  sign_in_and_seed();
  // Reader failures carry this prefix naming the argument and the command. The blank name and
  // blank path checks run after a successful read and have no prefix.
  const std::string bad = "invalid args `request` for command `create_album`: ";
  const std::pair<const char*, std::string> refused[] = {
      {R"({"request":{"name":"A","rootPath":"/p","photographyType":"other","includeSubfolders":true}})",
       bad + "missing field `generatePreviews`"},
      {R"({"request":{"name":"A","rootPath":"/p","photographyType":"other","includeSubfolders":true,"generatePreviews":null}})",
       bad + "invalid type: null, expected a boolean"},
      {R"({"request":{"name":"A","name":"B","rootPath":"/p","photographyType":"other","includeSubfolders":true,"generatePreviews":true}})",
       bad + "duplicate field `name`"},
      {R"({"request":["A","/p","other",true]})", bad + "invalid length 4, expected struct CreateAlbumRequest with 5 elements"},
      {R"({"request":"A"})", bad + "invalid type: string \"A\", expected struct CreateAlbumRequest"},
      {R"({"request":{"name":"   ","rootPath":"","photographyType":"other","includeSubfolders":true,"generatePreviews":true}})",
       "Album name is required"},
      {R"({"request":{"name":"A","rootPath":" ","photographyType":"other","includeSubfolders":true,"generatePreviews":true}})",
       "Folder path is required"},
  };
  for (const auto& [payload, want] : refused) {
    SCOPED_TRACE(payload);
    // call_text is needed here so the duplicated "name" key survives into the payload.
    CallAnswer answer = call_text("create_album", payload);
    EXPECT_EQ(answer.kind, CallAnswer::Kind::Reject);
    // Dumping the expected string gives the same quoted, escaped form as the answer text, such as
    // \"A\" in the string case.
    EXPECT_EQ(answer.text, json(want).dump());
  }
  // Still only the two seeded albums, so none of the refused requests wrote a row.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM albums"), "2|\n");

  // The array form of the five fields, with a folder the import will not find.
  CallAnswer created = call_text("create_album", R"({"request":["Day two","/nowhere/at/all","",false,true]})");
  ASSERT_EQ(created.kind, CallAnswer::Kind::Resolve) << created.text;
  const json ids = json::parse(created.text);
  // The new ids are expected to follow the highest seeded ones, 6 and 61.
  EXPECT_EQ(ids.dump(), R"({"albumId":7,"jobId":62})");
  CallAnswer album = call("get_album", {{"albumId", 7}});
  const json dto = json::parse(album.text);
  EXPECT_EQ(dto["name"], "Day two");
  EXPECT_EQ(dto["photographyType"], "");
  EXPECT_EQ(dto["includeSubfolders"], false);
  // No photo from the missing folder exists, so the album has no cover.
  EXPECT_EQ(dto["coverPath"], nullptr);
  CallAnswer job = call("get_latest_import_job", {{"albumId", 7}});
  EXPECT_EQ(json::parse(job.text)["id"], 62);
}

TEST_F(AlbumCommandsTest, AnotherUsersAlbumAndJobsReadAsMissing) {
  sign_in_and_seed();
  EXPECT_EQ(call("get_album", {{"albumId", 6}}).text, "\"sqlite: Query returned no rows\"");
  EXPECT_EQ(call("list_photos", {{"request", {{"albumId", 6}}}}).text, "[]");
  EXPECT_EQ(call("get_import_job", {{"jobId", 61}}).text, "\"sqlite: Query returned no rows\"");
  // Job 50 is the user's own, but it is a cull job; the import-job lookup answers it as missing
  // too.
  EXPECT_EQ(call("get_import_job", {{"jobId", 50}}).text, "\"sqlite: Query returned no rows\"");
  EXPECT_EQ(call("get_latest_import_job", {{"albumId", 6}}).text, "null");

  const json mine = json::parse(call("list_albums", json::object()).text);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["id"], 5);
  EXPECT_EQ(mine[0]["coverPath"], "/p/a.jpg");
  // The array form gives albumId 5, null limit and offset, and status "indexed", which matches
  // none of the seeded photos.
  EXPECT_EQ(json::parse(call("list_photos", {{"request", {5, nullptr, nullptr, "indexed"}}}).text).size(), 0u);
  EXPECT_EQ(json::parse(call("list_photos", {{"request", {{"albumId", 5}}}}).text)[0]["filePath"], "/p/a.jpg");
  EXPECT_EQ(json::parse(call("get_import_job", {{"jobId", 51}}).text)["status"], "completed");
}

TEST_F(AlbumCommandsTest, DeletingStopsOnlyTheUsersWorkAndSyncsStatisticsOnlyWhenAskedToDelete) {
  sign_in_and_seed();
  // Each registered id gets a stop token. Deleting an album should request a stop only for its own
  // running cull job.
  const std::stop_token mine = state_->cull_jobs.register_job(50);
  const std::stop_token theirs = state_->cull_jobs.register_job(60);
  // Cleared so only syncs started by the two delete calls are counted.
  base::clear_debug_logs();

  EXPECT_EQ(call("delete_albums", {{"albumIds", json::array()}}).text, "null");
  // Album 6 belongs to the other user and 99 does not exist; only album 5 is removed, and no error
  // is reported.
  EXPECT_EQ(call("delete_albums", {{"albumIds", {6, 5, 99}}}).text, "null");

  EXPECT_TRUE(mine.stop_requested());
  EXPECT_FALSE(theirs.stop_requested());
  EXPECT_EQ(rows("SELECT id FROM albums"), "6|\n");
  // Album 5's jobs 50 and 51 are gone, and album 6's jobs are unchanged and not marked for
  // cancellation.
  EXPECT_EQ(rows("SELECT id, status, cancel_requested FROM jobs ORDER BY id"), "60|running|0|\n61|running|0|\n");
  EXPECT_EQ(rows("SELECT status FROM album_keyfaces_jobs"), "running|\n");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stats_lines() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After the first skip line appears, waiting a further 200 ms gives a second sync time to show.
  // Exactly one line is expected, so the empty delete list starts none.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(stats_lines(), 1u);
}

}  // namespace
}  // namespace lumvane::app

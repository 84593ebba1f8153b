// create_album, delete_albums, start_cull and cancel_cull over the real
// application state and the services app/ hands the agent: the front-end's
// own album creation and deletion and the cull job registry.
#include "agent/album_cull_actions.h"

#include <gtest/gtest.h>

#include "agent/agent_tool_fixture.h"
#include "agent/agent_tools.h"
#include "app/agent_commands.h"
#include "auth/access_token.h"
#include "auth/session.h"
#include "cull/jobs/cull_request.h"
#include "support/app_state.h"

namespace lumvane::agent {
namespace {

using nlohmann::json;
using testing_fixture::outcome;

// Unlike the other agent tests, this fixture stands on a whole application state made by
// testing::make_app_state in its own temporary folder. Its tools come from
// app::agent_tool_context, so each call reaches the services app/ hands the agent. SetUp gives Ann
// and Bob one album each and signs in no one, so every test begins signed out.
class AlbumCullActions : public ::testing::Test {
 protected:
  // Bob's album is there so each tool can be tried on an album that exists but belongs to another
  // user.
  void SetUp() override {
    ann_ = insert("INSERT INTO users (display_name, email) VALUES ('Ann', 'ann@example.com')");
    bob_ = insert("INSERT INTO users (display_name, email) VALUES ('Bob', 'bob@example.com')");
    album_ = add_album(ann_);
    bob_album_ = add_album(bob_);
  }

  // Runs one statement on a connection borrowed through db::with_conn and returns
  // last_insert_rowid. A failed statement is reported as a non-fatal expectation, and the test
  // goes on with id 0.
  std::int64_t insert(const std::string& sql, db::SqlParams params = {}) {
    auto id = db::with_conn(state_->db, [&](db::Connection& c) -> db::DbResult<std::int64_t> {
      if (auto r = c.execute(sql, params); !r) return r.error();
      return c.last_insert_rowid();
    });
    EXPECT_TRUE(id) << id.error().text();
    return id ? *id : 0;
  }
  // Each row becomes its columns, each followed by "|", with NULL for a null column, one line per
  // row. For example, a running job that no one has asked to stop reads "running|0|\n". This lets
  // one string comparison check several columns and the row count at once.
  std::string rows(const std::string& sql) {
    auto got = db::with_conn(state_->db, [&](db::Connection& c) {
      return c.query_rows(sql, {}, [](const db::Row& row) {
        std::string line;
        for (int i = 0; i < row.column_count(); ++i) line += (row.is_null(i) ? "NULL" : row.text(i)) + "|";
        return line;
      });
    });
    EXPECT_TRUE(got) << got.error().text();
    std::string out;
    for (const auto& line : *got) out += line + "\n";
    return out;
  }
  // Every album gets the same name and root path, so tests tell albums apart only by id.
  std::int64_t add_album(std::int64_t user_id) {
    return insert("INSERT INTO albums (user_id, name, root_path, photography_type, status) "
                  "VALUES (?1, 'Shoot', '/photos/shoot', 'weddings', 'ready')",
                  {user_id});
  }
  // Writes the job row directly, with status 'running' by default and phase 'features'. The
  // service then sees an active cull that nothing is actually running.
  std::int64_t add_cull_job(std::int64_t album_id, const char* status = "running") {
    return insert("INSERT INTO jobs (album_id, job_type, status, phase) VALUES (?1, 'cull', ?2, 'features')",
                  {album_id, status});
  }
  // The token is signed with the state's own jwt secret and the session ends at the token's
  // expires_at, so the tools accept user_id as signed in.
  void sign_in(std::int64_t user_id) {
    auto token = auth::encode_access_token(state_->sign_in.config.jwt_secret, user_id, "ann@example.com", 1);
    ASSERT_TRUE(token);
    ASSERT_TRUE(auth::set_auth_session(state_->sign_in, {user_id, "ann@example.com", "Ann", std::nullopt,
                                                         token->token, token->expires_at}));
  }

  AgentToolContext tools() { return app::agent_tool_context(*state_, app_); }
  std::string answer(const std::string& name, const json& arguments) {
    return outcome(call_agent_tool(tools(), name, arguments));
  }

  // Members are built in declaration order: dir_ before state_, which is made inside it, and
  // runtime_ before app_, which keeps its address.
  testing::TempDir dir_;
  std::unique_ptr<app::AppState> state_ = testing::make_app_state(dir_);
  shell::TaskRuntime runtime_{2, 2};
  shell::AppHandle app_{nullptr, &runtime_};
  std::int64_t ann_ = 0, bob_ = 0, album_ = 0, bob_album_ = 0;
};

// A complete create_album answer set, confirmed. Each test changes or removes one key to reach one
// check.
const json kCreate = {{"name", "Spring"},          {"rootPath", "/photos/spring"}, {"photographyType", "weddings"},
                      {"includeSubfolders", true}, {"generatePreviews", false},    {"choicesConfirmed", true},
                      {"confirmed", true}};

// json::update replaces top-level keys, so with(kCreate, {{"name", "   "}}) differs from kCreate
// only in its name.
json with(json base, const json& more) {
  base.update(more);
  return base;
}

// Checks run in this order: argument types and unknown keys, then sign-in, then the service's own
// text for a blank name or path, sent back as internal_error. Only the two SetUp albums remain, so
// none of these calls created anything.
TEST_F(AlbumCullActions, CreateAlbumReadsItsRecordBeforeTheConfirmationAndPassesTheServicesText) {
  EXPECT_EQ(answer("create_album", with(kCreate, {{"includeSubfolders", "on"}})),
            R"(invalid_input invalid type: string "on", expected a boolean)");
  // Even with confirmed false, the missing name is what gets reported, so the record is read in
  // full before the confirmation is looked at.
  json unnamed = kCreate;
  unnamed.erase("name");
  unnamed["confirmed"] = false;
  EXPECT_EQ(answer("create_album", unnamed), "invalid_input missing field `name`");
  EXPECT_EQ(answer("create_album", with(kCreate, {{"album", 1}})),
            "invalid_input unknown field `album`, expected one of `name`, `rootPath`, `photographyType`, "
            "`includeSubfolders`, `generatePreviews`, `confirmed`, `choicesConfirmed`");
  EXPECT_EQ(answer("create_album", kCreate), "unauthenticated not authenticated");
  sign_in(ann_);
  // The tool does not check blank names itself. The service refuses "   " and its message passes
  // through unchanged.
  EXPECT_EQ(answer("create_album", with(kCreate, {{"name", "   "}})), "internal_error Album name is required");
  EXPECT_EQ(answer("create_album", with(kCreate, {{"rootPath", " "}})), "internal_error Folder path is required");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM albums"), "2|\n");
}

// Checks run in this order: confirmation, an empty list, sign-in, and then every id before any job
// is cancelled or any album is deleted.
TEST_F(AlbumCullActions, DeleteAlbumsChecksEveryIdBeforeItCancelsOrDeletesAnything) {
  const std::int64_t job = add_cull_job(album_);
  const std::int64_t second = add_album(ann_);
  // With confirmed false, an empty list is not yet looked at: the confirmation check comes first.
  EXPECT_EQ(answer("delete_albums", {{"albumIds", json::array()}, {"confirmed", false}}),
            "invalid_input This changes the library. Pass confirmed:true only after the user agrees.");
  EXPECT_EQ(answer("delete_albums", {{"albumIds", json::array()}, {"confirmed", true}}),
            "invalid_input albumIds is empty");
  EXPECT_EQ(answer("delete_albums", {{"albumIds", {album_}}, {"confirmed", true}}), "unauthenticated not authenticated");
  sign_in(ann_);
  // album_ is Ann's and comes first in the list, yet the whole call is refused because of Bob's
  // album.
  EXPECT_EQ(answer("delete_albums", {{"albumIds", {album_, bob_album_}}, {"confirmed", true}}),
            "not_found album not found");
  EXPECT_EQ(answer("delete_albums", {{"albumIds", {album_, 0}}, {"confirmed", true}}),
            "invalid_input albumId must be a positive integer");
  // The job on album_ is neither cancelled nor flagged, and all three albums remain after both
  // refused calls.
  EXPECT_EQ(rows("SELECT status, cancel_requested FROM jobs WHERE id = " + std::to_string(job)), "running|0|\n");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM albums"), "3|\n");

  // Duplicate ids are not collapsed. The answer repeats the ids as given, in order, second twice.
  // Afterwards only Bob's album is left.
  EXPECT_EQ(answer("delete_albums", {{"albumIds", {second, album_, second}}, {"confirmed", true}}),
            "ok {\"deleted\":[" + std::to_string(second) + "," + std::to_string(album_) + "," +
                std::to_string(second) + "]}");
  EXPECT_EQ(rows("SELECT id FROM albums"), std::to_string(bob_album_) + "|\n");
}

// Answers written as a user might type them: a padded threshold, switches given as "ON" or "off",
// and two plain booleans. There is no albumId, so checks that need one fail after sign-in.
const json kCull = {{"groupingThreshold", " balanced "}, {"enableExposureAnalysis", "ON"},
                    {"exposureSensitivity", "low"},      {"enableNeuralGaze", "off"},
                    {"overwriteXmp", true},              {"choicesConfirmed", true},
                    {"confirmed", true}};

// Each answer is checked key by key, before the confirmation and before sign-in. The album id is
// looked at only once someone is signed in.
TEST_F(AlbumCullActions, StartCullReadsItsAnswersKeyByKeyBeforeTheConfirmation) {
  struct Case {
    const char* name;
    json arguments;
    std::string want;
  };
  const std::string words = "invalid_input groupingThreshold and exposureSensitivity must be low, balanced, or aggressive";
  // "Low" is refused while " balanced " in kCull is accepted, so a threshold is trimmed but its
  // case matters. With exposure analysis off, " low" is refused, so that sensitivity is not
  // trimmed. A string "true" does not count as confirmed.
  const Case signed_out[] = {
      {"threshold by case", with(kCull, {{"groupingThreshold", "Low"}}), words},
      {"sensitivity when analysis is off is not trimmed",
       with(kCull, {{"enableExposureAnalysis", false}, {"exposureSensitivity", " low"}}), words},
      {"missing answer", with(kCull, {{"groupingThreshold", "  "}}),
       "invalid_input groupingThreshold is missing. Ask the user."},
      {"a switch answer", with(kCull, {{"overwriteXmp", "yes"}}),
       "invalid_input overwriteXmp must be on or off. Ask the user."},
      {"sensitivity asked only when analysis is on", with(kCull, {{"exposureSensitivity", nullptr}}),
       "invalid_input exposureSensitivity is missing. Ask the user."},
      {"confirmation as a string", with(kCull, {{"confirmed", "true"}}),
       "invalid_input This changes the library. Pass confirmed:true only after the user agrees."},
      {"sign-in before the album id", kCull, "unauthenticated not authenticated"},
  };
  for (const Case& c : signed_out) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer("start_cull", c.arguments), c.want);
  }
  sign_in(ann_);
  // albumId must be a JSON integer from 1 up to the i64 maximum. A numeric string, 1.0 and 2^63
  // all get the same answer, and Bob's album gets not_found.
  const Case signed_in[] = {
      {"no album id", kCull, "invalid_input albumId must be a positive integer"},
      {"album id as a string", with(kCull, {{"albumId", std::to_string(album_)}}),
       "invalid_input albumId must be a positive integer"},
      {"album id with a fraction", with(kCull, {{"albumId", 1.0}}), "invalid_input albumId must be a positive integer"},
      {"album id past i64", with(kCull, {{"albumId", 9223372036854775808ULL}}),
       "invalid_input albumId must be a positive integer"},
      {"another user's album", with(kCull, {{"albumId", bob_album_}}), "not_found album not found"},
  };
  for (const Case& c : signed_in) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer("start_cull", c.arguments), c.want);
  }
  // A second active cull is refused by the service, in its own words.
  add_cull_job(album_);
  // The extra key is accepted here, unlike with create_album. The refusal comes from the service
  // because of the job added above.
  EXPECT_EQ(answer("start_cull", with(kCull, {{"albumId", album_}, {"unknownKey", 1}})),
            "internal_error A cull job is already running for this album. Wait for it to finish or cancel.");
}

// The start_cull service is replaced by a lambda that records the request and the user, and
// returns StartedCull{12, 34}. The answer shows these as jobId 12 and cullRunId 34.
TEST_F(AlbumCullActions, StartCullFillsTheRequestFromTheAnswersWithEveryFeatureOn) {
  sign_in(ann_);
  AgentToolContext t = tools();
  cull::StartCullRequest seen;
  t.services.start_cull = [&](const cull::StartCullRequest& request, std::int64_t user) -> Result<StartedCull> {
    EXPECT_EQ(user, ann_);
    seen = request;
    return StartedCull{12, 34};
  };
  EXPECT_EQ(outcome(call_agent_tool(t, "start_cull", with(kCull, {{"albumId", album_}}))),
            R"(ok {"cullRunId":34,"jobId":12})");
  // The five features that have no answer key are all on. The padded threshold is stored as
  // "balanced", "ON" is read as true and "off" as false.
  EXPECT_EQ(cull::prefs_to_json(seen).dump(),
            R"({"albumId":)" + std::to_string(album_) +
                R"(,"enableSceneGrouping":true,"enableFaces":true,"enableObjects":true,"enableClosedEyes":true,)"
                R"("enablePersonGrouping":true,"groupingThreshold":"balanced","overwriteXmp":true,)"
                R"("enableNeuralGaze":false,"enableExposureAnalysis":true,"exposureSensitivity":"low"})");
  // Exposure analysis off without a sensitivity: "balanced".
  json off = with(kCull, {{"albumId", album_}, {"enableExposureAnalysis", "Off"}});
  // With analysis "Off", leaving out the sensitivity is accepted, and the request gets "balanced".
  off.erase("exposureSensitivity");
  ASSERT_TRUE(call_agent_tool(t, "start_cull", off));
  EXPECT_EQ(seen.exposure_sensitivity, "balanced");
  EXPECT_FALSE(seen.enable_exposure_analysis);
}

// Checks run in this order: the id before sign-in, then the job's type and owner. A confirmed call
// on Ann's own cull job is answered at once.
TEST_F(AlbumCullActions, CancelCullAnswersAtOnceForTheUsersCullJobOnly) {
  const std::int64_t job = add_cull_job(album_);
  const std::int64_t bob_job = add_cull_job(bob_album_);
  const std::int64_t import_job =
      insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'running')", {album_});
  EXPECT_EQ(answer("cancel_cull", {{"jobId", 0}, {"confirmed", true}}), "invalid_input jobId must be a positive integer");
  sign_in(ann_);
  // The import job exists but is not a cull job. The lookup finds no row, and the database's text
  // comes back as internal_error.
  EXPECT_EQ(answer("cancel_cull", {{"jobId", import_job}, {"confirmed", true}}),
            "internal_error sqlite: Query returned no rows");
  EXPECT_EQ(answer("cancel_cull", {{"jobId", bob_job}, {"confirmed", true}}), "not_found album not found");
  // An array is read positionally as [jobId, confirmed].
  EXPECT_EQ(answer("cancel_cull", json::array({job, true})),
            R"(ok {"cancelRequested":true,"jobId":)" + std::to_string(job) + "}");
  // Nothing runs the job here: it stays asked to stop.
  EXPECT_EQ(rows("SELECT id, status, cancel_requested FROM jobs WHERE job_type = 'cull' ORDER BY id"),
            std::to_string(job) + "|cancelling|1|\n" + std::to_string(bob_job) + "|running|0|\n");
}

}  // namespace
}  // namespace lumvane::agent

// The read tools through the dispatcher, over a catalogue with two users.
#include <gtest/gtest.h>

#include "agent/agent_tool_fixture.h"
#include "base/debug_log.h"
#include "cull/models/bootstrap_state.h"

namespace lumvane::agent {
namespace {

using nlohmann::json;
using testing_fixture::outcome;

// Ann owns two albums with different creation timestamps and bob owns one. The newer album holds
// four photos, the fourth created with status error.
class ReadTools : public testing_fixture::AgentToolFixture {
 protected:
  void SetUp() override {
    ann_ = cat_.add_user();
    bob_ = cat_.add_user();
    older_ = add_album(ann_, "Older", "2026-01-01 10:00:00");
    album_ = add_album(ann_, "Newer", "2026-02-01 10:00:00");
    bob_album_ = add_album(bob_, "Bob");
    // Photo ids are kept in insertion order; page() shows them relative to photos_[0].
    for (int i = 1; i <= 3; ++i) photos_.push_back(cat_.add_photo(album_, "/photos/Newer/IMG_" + std::to_string(i) + ".jpg"));
    // This photo's status is the only one not matched by the indexed filter, so that filter
    // returns photos 1 to 3.
    photos_.push_back(cat_.add_photo(album_, "/photos/Newer/IMG_4.jpg", "error"));
  }

  // "albumId limit offset: ids" of a list_photos answer, or its error.
  std::string page(const json& arguments) {
    // An error answer is returned as the outcome text, so a case can expect either a page or an
    // error.
    auto r = call("list_photos", arguments);
    if (!r) return outcome(r);
    std::string out = std::to_string((*r)["albumId"].get<std::int64_t>()) + " " +
                      std::to_string((*r)["limit"].get<std::int64_t>()) + " " +
                      std::to_string((*r)["offset"].get<std::int64_t>()) + ":";
    // Each id is shown relative to the first photo, e.g. photos_[0] + 2 shows as 3.
    for (const json& p : (*r)["photos"]) out += " " + std::to_string(p["id"].get<std::int64_t>() - photos_[0] + 1);
    return out;
  }

  // Ann's album with the earlier timestamp; list_albums must put it second.
  std::int64_t older_ = 0;
  std::vector<std::int64_t> photos_;
};

// An argument-less tool takes null or {}. An object with any key gets one refusal, and any
// non-object another.
TEST_F(ReadTools, ToolsWithoutArgumentsTakeOnlyNullOrAnEmptyObject) {
  sign_in(ann_);
  for (const char* tool : {"list_albums", "get_app_status"}) {
    SCOPED_TRACE(tool);
    EXPECT_TRUE(call(tool, nullptr));
    EXPECT_TRUE(call(tool, json::object()));
    EXPECT_EQ(answer(tool, {{"x", 1}}), "invalid_input this tool does not take arguments");
    EXPECT_EQ(answer(tool, json::array()), "invalid_input arguments must be an object");
    EXPECT_EQ(answer(tool, "x"), "invalid_input arguments must be an object");
  }
}

// Status answers without sign-in and reflects the model bootstrap flags set here; signed out,
// userId is null. After a sign-in it names only the user's id.
TEST_F(ReadTools, AppStatusNeedsNoSignInAndNamesOnlyTheUsersId) {
  models::set_models_bootstrap_ready(false);
  models::set_models_bootstrap_finished(true);
  models::set_models_last_error("download failed");
  EXPECT_EQ(answer("get_app_status", nullptr),
            R"(ok {"agentEnabled":true,"authenticated":false,"modelsError":"download failed","modelsFinished":true,)"
            R"("modelsReady":false,"running":true,"userId":null,"version":"0.2.5"})");
  models::set_models_last_error(std::nullopt);
  models::set_models_bootstrap_ready(true);
  sign_in(ann_);
  EXPECT_EQ(answer("get_app_status", json::object()),
            R"(ok {"agentEnabled":true,"authenticated":true,"modelsError":null,"modelsFinished":true,)"
            R"("modelsReady":true,"running":true,"userId":)" +
                std::to_string(ann_) + R"(,"version":"0.2.5"})");
  // When reading the sign-in fails, status still answers, with authenticated false.
  poison_sign_in();
  EXPECT_EQ(call("get_app_status", nullptr).value()["authenticated"], false);
}

// Signed out is refused; each user sees only their own albums, newest first, and a user without
// albums gets an empty list rather than an error.
TEST_F(ReadTools, ListAlbumsAnswersTheUsersAlbumsNewestFirst) {
  EXPECT_EQ(answer("list_albums", nullptr), "unauthenticated not authenticated");
  sign_in(ann_);
  auto r = call("list_albums", nullptr);
  ASSERT_TRUE(r) << outcome(r);
  ASSERT_EQ((*r)["albums"].size(), 2u);
  EXPECT_EQ((*r)["albums"][0]["id"], album_);
  EXPECT_EQ((*r)["albums"][0]["photoCount"], 4);
  EXPECT_EQ((*r)["albums"][1]["id"], older_);
  sign_in(bob_);
  EXPECT_EQ((*call("list_albums", nullptr))["albums"].size(), 1u);
  sign_in(cat_.add_user());
  EXPECT_EQ(answer("list_albums", nullptr), R"(ok {"albums":[]})");
}

// albumId 0 is refused before sign-in is checked, but limit 0 is not: signed out, that call
// answers unauthenticated.
TEST_F(ReadTools, ListPhotosPagesWithItsDefaultsAndLimits) {
  const std::string a = std::to_string(album_);
  EXPECT_EQ(page({{"albumId", 0}}), "invalid_input albumId must be a positive integer");
  EXPECT_EQ(page({{"albumId", album_}, {"limit", 0}}), "unauthenticated not authenticated");
  sign_in(ann_);
  struct Case {
    const char* name;
    json arguments;
    std::string want;
  };
  const Case cases[] = {
      {"defaults", {{"albumId", album_}}, a + " 100 0: 1 2 3 4"},
      {"limit above 500", {{"albumId", album_}, {"limit", 10000}}, a + " 500 0: 1 2 3 4"},
      {"limit and offset", {{"albumId", album_}, {"limit", 2}, {"offset", 1}}, a + " 2 1: 2 3"},
      {"offset past the end", {{"albumId", album_}, {"offset", 40}}, a + " 100 40:"},
      {"array", json::array({album_, 2}), a + " 2 0: 1 2"},
      {"status of blanks", {{"albumId", album_}, {"status", " \t "}}, a + " 100 0: 1 2 3 4"},
      {"status trimmed", {{"albumId", album_}, {"status", " indexed "}}, a + " 100 0: 1 2 3"},
      {"status by exact case", {{"albumId", album_}, {"status", "Indexed"}}, a + " 100 0:"},
      {"limit 0", {{"albumId", album_}, {"limit", 0}}, "invalid_input limit must be at least 1"},
      {"offset -1", {{"albumId", album_}, {"offset", -1}}, "invalid_input offset must be 0 or greater"},
      {"unknown key", {{"albumId", album_}, {"page", 1}},
       "invalid_input unknown field `page`, expected one of `albumId`, `limit`, `offset`, `status`"},
      {"another user's album", {{"albumId", bob_album_}}, "not_found album not found"},
      {"a missing album", {{"albumId", bob_album_ + 100}}, "not_found album not found"},
  };
  // Defaults are limit 100 and offset 0, and a limit above 500 is lowered to 500. The array form
  // is albumId then limit. A status filter is trimmed, an all-blank status means no filter, and
  // the match is case-sensitive.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page(c.arguments), c.want);
  }
}

TEST_F(ReadTools, JobStatusByIdOrByTheAlbumsNewestJob) {
  // The import job has NULL valid and invalid counts, which the answer reports as 0.
  const std::int64_t import_job = cat_.insert(
      "INSERT INTO jobs (album_id, job_type, status, total, processed) VALUES (?1, 'import', 'completed', 4, 4)",
      {album_});
  const std::int64_t cull_job = cat_.insert(
      "INSERT INTO jobs (album_id, job_type, status, phase, total, processed) "
      "VALUES (?1, 'cull', 'running', 'scoring', 4, 2)",
      {album_});
  // Linking the run to the cull job through job_id lets the cull job's answer report cullRunId.
  const std::int64_t run = cat_.insert("INSERT INTO cull_runs (album_id, job_id, status) VALUES (?1, ?2, 'running')",
                                       {album_, cull_job});
  const std::int64_t bob_job =
      cat_.insert("INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'import', 'completed')", {bob_album_});
  // The two job types answer with different fields: import gives totalDiscovered, validCount and
  // invalidCount; cull gives total, cancelRequested and its run id.
  const std::string import_value = R"({"albumId":)" + std::to_string(album_) +
                                   R"(,"errorMessage":null,"id":)" + std::to_string(import_job) +
                                   R"(,"invalidCount":0,"phase":null,"processed":4,"status":"completed",)"
                                   R"("totalDiscovered":4,"validCount":0})";
  const std::string cull_value = R"({"albumId":)" + std::to_string(album_) +
                                 R"(,"cancelRequested":false,"cullRunId":)" + std::to_string(run) +
                                 R"(,"errorMessage":null,"id":)" + std::to_string(cull_job) +
                                 R"(,"phase":"scoring","processed":2,"status":"running","total":4})";
  EXPECT_EQ(answer("get_job_status", {{"jobType", "cull"}, {"jobId", cull_job}}), "unauthenticated not authenticated");
  sign_in(ann_);
  struct Case {
    const char* name;
    json arguments;
    std::string want;
  };
  const Case cases[] = {
      {"import by id, NULL counts as 0", {{"jobType", "import"}, {"jobId", import_job}},
       R"(ok {"job":)" + import_value + R"(,"jobType":"import"})"},
      {"cull in capitals with blanks", {{"jobType", " CULL "}, {"jobId", cull_job}},
       R"(ok {"job":)" + cull_value + R"(,"jobType":"cull"})"},
      {"jobId beats albumId 0", {{"jobType", "cull"}, {"jobId", cull_job}, {"albumId", 0}},
       R"(ok {"job":)" + cull_value + R"(,"jobType":"cull"})"},
      {"newest of the album", {{"jobType", "import"}, {"albumId", album_}},
       R"(ok {"job":)" + import_value + R"(,"jobType":"import"})"},
      {"jobId 0 with a valid albumId", {{"jobType", "cull"}, {"jobId", 0}, {"albumId", album_}},
       "invalid_input jobId must be a positive integer"},
      {"albumId 0", {{"jobType", "cull"}, {"albumId", 0}}, "invalid_input albumId must be a positive integer"},
      {"an import job's id as cull", {{"jobType", "cull"}, {"jobId", import_job}}, "not_found cull job not found"},
      {"another user's job", {{"jobType", "import"}, {"jobId", bob_job}}, "not_found album not found"},
      {"album without such a job", {{"jobType", "cull"}, {"albumId", older_}}, "not_found cull job not found"},
      {"another user's album", {{"jobType", "import"}, {"albumId", bob_album_}}, "not_found album not found"},
      {"neither id", {{"jobType", "cull"}}, "invalid_input jobId or albumId is required"},
      {"other type", {{"jobType", "export"}, {"jobId", cull_job}}, "invalid_input jobType must be import or cull"},
      {"type missing", {{"jobId", cull_job}}, "invalid_input missing field `jobType`"},
  };
  // jobType is trimmed and case-folded. A valid jobId wins over albumId 0, but jobId 0 is refused
  // even next to a valid albumId. A job of the other type answers not_found, and another user's
  // job or album answers album not found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer("get_job_status", c.arguments), c.want);
  }
}

// With the catalogue poisoned, a lookup by job id answers not found and logs the cause, while a
// lookup by album and list_albums answer internal_error.
TEST_F(ReadTools, APoisonedCatalogueIsAMissingJobByIdAndIsLogged) {
  const std::int64_t cull_job = cat_.insert(
      "INSERT INTO jobs (album_id, job_type, status) VALUES (?1, 'cull', 'running')", {album_});
  sign_in(ann_);
  poison_catalogue();
  // Clearing first means only this call's log entries can match.
  base::clear_debug_logs();
  EXPECT_EQ(answer("get_job_status", {{"jobType", "cull"}, {"jobId", cull_job}}), "not_found cull job not found");
  bool logged = false;
  // Any one entry with exactly this message is enough.
  for (const auto& e : base::get_debug_logs()) logged |= e.message == "[agent] get_job_status: database lock poisoned";
  EXPECT_TRUE(logged);
  EXPECT_EQ(answer("get_job_status", {{"jobType", "cull"}, {"albumId", album_}}),
            "internal_error database lock poisoned");
  EXPECT_EQ(answer("list_albums", nullptr), "internal_error database lock poisoned");
}

// albumId 0 is refused before sign-in. Another user's album and a missing id get the same answer.
// The cover path is the first photo added.
TEST_F(ReadTools, AlbumDetailsOfAnotherUserAnswerAsAMissingAlbum) {
  EXPECT_EQ(answer("get_album_details", {{"albumId", 0}}), "invalid_input albumId must be a positive integer");
  EXPECT_EQ(answer("get_album_details", {{"albumId", album_}}), "unauthenticated not authenticated");
  sign_in(ann_);
  auto own = call("get_album_details", {{"albumId", album_}});
  ASSERT_TRUE(own) << outcome(own);
  EXPECT_EQ((*own)["name"], "Newer");
  EXPECT_EQ((*own)["photoCount"], 4);
  EXPECT_EQ((*own)["coverPath"], "/photos/Newer/IMG_1.jpg");
  EXPECT_EQ(answer("get_album_details", {{"albumId", bob_album_}}), "not_found album not found");
  EXPECT_EQ(answer("get_album_details", {{"albumId", bob_album_ + 100}}), "not_found album not found");
}

// Tool names are neither trimmed nor case-folded, and an unknown name is echoed exactly as sent.
TEST_F(ReadTools, ANameIsMatchedByteForByte) {
  sign_in(ann_);
  EXPECT_EQ(answer("List_albums", nullptr), "unknown_tool unknown tool: List_albums");
  EXPECT_EQ(answer("list_albums ", nullptr), "unknown_tool unknown tool: list_albums ");
}

}  // namespace
}  // namespace lumvane::agent

// The cull result views over a seeded run: the displayed issue and the
// filters by table, the counts, the choice of the run, paging, and the
// run's duplicate and scene-group lists.
#include "agent/cull_result_views.h"

#include <gtest/gtest.h>

#include "agent/agent_tool_fixture.h"
#include "cull/results/cull_result_commands.h"
#include "cull/results/cull_results_reads.h"

namespace lumvane::agent {
namespace {

using nlohmann::json;
using testing_fixture::outcome;

// An absent issue prints as "none", so each case compares as a string.
std::string issue_text(std::optional<std::string_view> issue) { return issue ? std::string(*issue) : "none"; }

// From these cases: closed eyes, or an automatic exposure issue, stays on display whatever manual
// label is set. A purple colour means closed eyes, orange low exposure and cyan high exposure. A
// label must use underscores ("closed-eyes" is no issue) and is trimmed and lowered. Closed eyes
// wins over exposure, and a label naming an issue wins over a colour in the same row.
TEST(CullIssues, TheDisplayedIssueFollowsAManualIssueAndNeverHidesAnAutomaticOne) {
  using O = std::optional<std::string_view>;
  struct Case {
    const char* name;
    bool closed;
    O label, color, exposure;
    const char* want;
  };
  const Case cases[] = {
      {"user colour Purple without closed eyes", false, O(), O("Purple"), O(), "closed-eyes"},
      {"label with a hyphen is no issue", false, O("closed-eyes"), O(), O(), "none"},
      {"label trimmed and lowered", false, O(" Closed_Eyes "), O(), O(), "closed-eyes"},
      {"manual selected keeps closed eyes", true, O("selected"), O("Green"), O(), "closed-eyes"},
      {"manual review keeps an exposure issue", false, O("review"), O(), O("over"), "high-exposure"},
      {"rows top down: orange before selected", false, O("selected"), O("orange"), O(), "low-exposure"},
      {"label before colour within a row", false, O("low_exposure"), O("green"), O(), "low-exposure"},
      {"cyan", false, O(), O(" CYAN "), O(), "high-exposure"},
      {"closed eyes before exposure", true, O(), O(), O("under"), "closed-eyes"},
      {"under", false, O(), O(), O("under"), "low-exposure"},
      {"nothing", false, O(""), O("  "), O(), "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(issue_text(displayed_issue(c.closed, c.label, c.color, c.exposure)), c.want);
  }

  struct Scores {
    const char* scores;
    const char* want;
  };
  // "exposure_issue" is read first. "exposureIssue" is used only when the first key is absent, so
  // a present but unusable value (5, or "Over" since the match is case-sensitive) gives none.
  // Anything that is not an object also gives none.
  const Scores scores[] = {
      {R"({"exposure_issue":"over","exposureIssue":"under"})", "over"},
      {R"({"exposure_issue":5,"exposureIssue":"under"})", "none"},
      {R"({"exposureIssue":"under"})", "under"},
      {R"({"exposure_issue":"Over"})", "none"},
      {R"(["over"])", "none"},
  };
  for (const Scores& s : scores) {
    SCOPED_TRACE(s.scores);
    const json v = json::parse(s.scores);
    EXPECT_EQ(issue_text(exposure_issue_of_scores(&v)), s.want);
  }
  EXPECT_EQ(issue_text(exposure_issue_of_scores(nullptr)), "none");

  // Filter names are looser than labels: trimmed, case-free, with hyphen, space or underscore
  // forms, colour names and "Blur". A doubled underscore, a non-issue word or an extra suffix
  // matches nothing.
  const std::pair<const char*, const char*> names[] = {
      {" Closed-Eyes ", "closed-eyes"}, {"closed eyes", "closed-eyes"}, {"PURPLE", "closed-eyes"},
      {"low-exposure", "low-exposure"}, {"Orange", "low-exposure"},     {"high exposure", "high-exposure"},
      {"cyan", "high-exposure"},        {"Blur", "blurred"},             {"blurred", "blurred"},
      {"closed__eyes", "none"},         {"selected", "none"},            {"closed-eyes-x", "none"},
  };
  for (const auto& [filter, want] : names) {
    SCOPED_TRACE(filter);
    EXPECT_EQ(issue_text(issue_filter_name(filter)), want);
  }
}

// The fixture seeds album A with one completed cull job (5 of 5 processed), a completed run tied
// to that job, and five results, then signs Ann in.
class CullResultViews : public testing_fixture::AgentToolFixture {
 protected:
  void SetUp() override {
    add_ann_and_bob();
    job_ = cat_.insert(
        "INSERT INTO jobs (album_id, job_type, status, total, processed) VALUES (?1, 'cull', 'completed', 5, 5)",
        {album_});
    run_ = add_run(album_, job_, "completed");
    // Rating, label, colour, reason, closed eyes, scores, user label,
    // user colour, user flag.
    add_result(5, "selected", "Green", "Sharp", true, nullptr, nullptr, nullptr, nullptr);
    // This row has the only blur: "BLUR" in the reason, matched without regard to case. It is also
    // low exposure through its scores.
    add_result(3, "review", "Blue", "Slight BLUR on subject", false, R"({"exposure_issue":"under"})", nullptr,
               nullptr, nullptr);
    // This row has the only user flag "flag_rejected", and its exposureIssue "over" makes it the
    // single high-exposure row.
    add_result(1, "rejected", "Red", nullptr, false, R"({"exposureIssue":"over"})", nullptr, nullptr,
               "flag_rejected");
    // The user colour Purple gives this row closed eyes without the flag, which is why closedEyes
    // counts 2.
    add_result(2, "review", "Blue", nullptr, false, nullptr, nullptr, "Purple", "picked");
    // "Over" under exposure_issue blocks the valid exposureIssue, so this row has no exposure
    // issue. Its rating 0 makes it the one unrated row.
    add_result(0, "rejected", "Red", nullptr, false, R"({"exposure_issue":"Over","exposureIssue":"over"})", nullptr,
               nullptr, nullptr);
    sign_in(ann_);
  }

  // Passing no job leaves job_id null, for runs that no cull job owns.
  std::int64_t add_run(std::int64_t album, std::optional<std::int64_t> job, const char* status) {
    return cat_.insert("INSERT INTO cull_runs (album_id, job_id, status) VALUES (?1, ?2, ?3)", {album, job, status});
  }
  // The photo gets the path IMG_n.jpg with n = 1 to 5 in seeding order. label_tag_id is looked up
  // in cull_tags by the label itself.
  void add_result(int rating, const char* label, const char* color, const char* reason, bool closed,
                  const char* scores, const char* user_label, const char* user_color, const char* flag) {
    const std::int64_t photo =
        cat_.add_photo(album_, "/photos/A/IMG_" + std::to_string(photos_.size() + 1) + ".jpg");
    photos_.push_back(photo);
    cat_.insert(
        "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label, label_reason, "
        "has_closed_eyes, ai_rating, ai_color, scores_json, user_label, user_color, user_flag) "
        "VALUES (?1, ?2, ?3, (SELECT id FROM cull_tags WHERE key = ?4), ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        {photo, run_, album_, label, reason, closed ? 1 : 0, rating, color, scores, user_label, user_color, flag});
  }

  // "count matched returned: photo numbers" of a query_cull_results answer, or its error.
  std::string query(json arguments) {
    // The album is always set to album A, so each case gives only its filters.
    arguments["albumId"] = album_;
    auto r = call("query_cull_results", arguments);
    if (!r) return outcome(r);
    // Photo numbers are each id minus the first seeded id, plus 1. They match the seeding order
    // while the photo ids are consecutive.
    std::string out = std::to_string((*r)["count"].get<int>()) + " " + std::to_string((*r)["matched"].get<int>()) +
                      " " + std::to_string((*r)["returned"].get<int>()) + ":";
    for (const json& rec : (*r)["results"])
      out += " " + std::to_string(rec["photoId"].get<std::int64_t>() - photos_[0] + 1);
    return out;
  }

  std::int64_t job_ = 0, run_ = 0;
  std::vector<std::int64_t> photos_;
};

// The whole run's counts, keys sorted, as traced on the seeded rows. For example, closedEyes 2
// comes from row 1 and from row 4's purple colour.
constexpr const char* kCounts =
    R"({"blurred":1,"closedEyes":2,"highExposure":1,"lowExposure":1,"picked":1,"rejected":1,"review":2,)"
    R"("selected":1,"unrated":1})";

TEST_F(CullResultViews, ResultsCarryTheRunsCountsAndTheRecordCountsEqualTheRowCounts) {
  auto view = call("get_culling_results", {{"albumId", album_}});
  ASSERT_TRUE(view) << outcome(view);
  EXPECT_EQ(write_mcp_json((*view)["counts"]), kCounts);
  EXPECT_EQ((*view)["cullRunId"], run_);
  EXPECT_EQ((*view)["jobId"], job_);
  EXPECT_EQ((*view)["status"], "completed");
  ASSERT_EQ((*view)["results"].size(), 5u);
  const json& first = (*view)["results"][0];
  // Absent values are written as null, but scoresJson is left out entirely when the row has no
  // scores, which is why only the second record has it.
  EXPECT_EQ(write_mcp_json(first),
            R"({"aiColor":"Green","aiLabel":"selected","aiRating":5,"color":"Green","confidenceBand":null,)"
            R"("faceSharpness":null,"hasClosedEyes":true,"label":"selected","labelReason":"Sharp","photoId":)" +
                std::to_string(photos_[0]) +
                R"(,"photoSharpness":null,"rating":5,"userColor":null,"userFlag":null,"userLabel":null,"userRating":null})");
  EXPECT_TRUE((*view)["results"][1].contains("scoresJson"));

  auto rows = db::with_conn(cat_.db(), [&](db::Connection& c) { return cull::load_cull_results(c, run_); });
  ASSERT_TRUE(rows);
  // The counts taken from the stored rows equal the counts recomputed from the rendered records,
  // so rendering loses no signal.
  EXPECT_EQ(cull_counts_of_rows(*rows), cull_counts_of_records((*view)["results"]));
  auto queried = call("query_cull_results", {{"albumId", album_}, {"label", "selected"}});
  ASSERT_TRUE(queried);
  EXPECT_EQ(write_mcp_json((*queried)["counts"]), kCounts) << "counts cover the whole run, before filtering";
}

TEST_F(CullResultViews, FiltersKeepWhatTheyName) {
  struct Case {
    const char* name;
    json filters;
    std::string want;
  };
  // Every closed-eyes spelling finds rows 1 and 4. A flag must be named as stored ("rejected"
  // finds nothing), and the rating bounds include both ends (3..5 gives rows 1 and 2). A limit
  // over 500 is not refused, and counts stay at 5 when a page returns fewer.
  const Case cases[] = {
      {"no filter", json::object(), "5 5 5: 1 2 3 4 5"},
      {"closed_eyes", {{"label", "closed_eyes"}}, "2 2 2: 1 4"},
      {"closed-eyes", {{"label", "closed-eyes"}}, "2 2 2: 1 4"},
      {"Closed Eyes", {{"label", "Closed Eyes"}}, "2 2 2: 1 4"},
      {"purple", {{"label", "purple"}}, "2 2 2: 1 4"},
      {"the effective label", {{"label", " SELECTED "}}, "1 1 1: 1"},
      {"blur in any case", {{"label", "blur"}}, "1 1 1: 2"},
      {"a blank filter is none", {{"label", "  "}, {"color", nullptr}}, "5 5 5: 1 2 3 4 5"},
      {"colour by its name", {{"color", "green"}}, "1 1 1: 1"},
      {"colour naming an issue", {{"color", "Purple"}}, "2 2 2: 1 4"},
      {"colour blurred takes the blur rule", {{"color", "blurred"}}, "1 1 1: 2"},
      {"flag rejected keeps nothing", {{"flag", "rejected"}}, "0 0 0:"},
      {"flag_rejected", {{"flag", "flag_rejected"}}, "1 1 1: 3"},
      {"flag by any case", {{"flag", "PICKED"}}, "1 1 1: 4"},
      {"rating bounds inclusive", {{"minRating", 3}, {"maxRating", 5}}, "2 2 2: 1 2"},
      {"min above max", {{"minRating", 4}, {"maxRating", 2}}, "0 0 0:"},
      {"rating 300", {{"minRating", 300}}, "invalid_input invalid value: integer `300`, expected u8"},
      {"page", {{"limit", 2}, {"offset", 1}}, "5 5 2: 2 3"},
      {"limit above 500", {{"limit", 10000}}, "5 5 5: 1 2 3 4 5"},
      {"offset past the matches", {{"offset", 40}}, "5 5 0:"},
      {"limit 0", {{"limit", 0}}, "invalid_input limit must be at least 1"},
      {"offset -1", {{"offset", -1}}, "invalid_input offset must be 0 or greater"},
      {"unknown key", {{"rating", 1}},
       "invalid_input unknown field `rating`, expected one of `albumId`, `cullRunId`, `label`, `color`, `flag`, "
       "`minRating`, `maxRating`, `limit`, `offset`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(query(c.filters), c.want);
  }
  // An array is read positionally and must have all nine fields.
  EXPECT_EQ(answer("query_cull_results", json::array({album_})),
            "invalid_input invalid length 1, expected struct Args with 9 elements");
}

TEST_F(CullResultViews, TheRunIsTheGivenOneOfTheAlbumOrItsLatestCullJobsRun) {
  const std::int64_t other_run = add_run(other_, std::nullopt, "completed");
  const std::int64_t bob_run = add_run(bob_album_, std::nullopt, "completed");
  const std::int64_t running_job = cat_.insert(
      "INSERT INTO jobs (album_id, job_type, status, total, processed) VALUES (?1, 'cull', 'running', 5, 2)",
      {other_});
  const std::int64_t running = add_run(other_, running_job, "running");
  const std::int64_t jobless = add_run(other_, std::nullopt, "cancelled");
  const std::string r = std::to_string(running);
  struct Case {
    const char* name;
    json arguments;
    std::string want;
  };
  // album_ has a single run. other_ has a completed jobless run, then the running job's run, then
  // a newer cancelled jobless run. "Latest" gives the running one, so the choice follows the
  // latest cull job, not the newest run row.
  const Case cases[] = {
      {"latest", {{"albumId", album_}}, "ok " + std::to_string(run_)},
      {"given", {{"albumId", album_}, {"cullRunId", run_}}, "ok " + std::to_string(run_)},
      {"null is absent", {{"albumId", album_}, {"cullRunId", nullptr}}, "ok " + std::to_string(run_)},
      {"another album's run", {{"albumId", album_}, {"cullRunId", other_run}}, "not_found cull run not found"},
      {"a missing run", {{"albumId", album_}, {"cullRunId", bob_run + 100}}, "not_found cull run not found"},
      {"never culled", {{"albumId", add_album(ann_, "New")}}, "not_found cull run not found"},
      {"another user's album", {{"albumId", bob_album_}, {"cullRunId", bob_run}}, "not_found album not found"},
      {"unfinished, latest", {{"albumId", other_}},
       R"(run_not_completed {"code":"run_not_completed","details":{"cullRunId":)" + r + R"(,"jobId":)" +
           std::to_string(running_job) +
           R"(,"processed":2,"status":"running","total":5},"message":"cull run is not completed"})"},
      {"unfinished without a job", {{"albumId", other_}, {"cullRunId", jobless}},
       R"(run_not_completed {"code":"run_not_completed","details":{"cullRunId":)" + std::to_string(jobless) +
           R"(,"jobId":null,"processed":0,"status":"cancelled","total":0},"message":"cull run is not completed"})"},
      {"cullRunId 0 before the sign-in", {{"albumId", album_}, {"cullRunId", 0}},
       "invalid_input cullRunId must be a positive integer"},
      {"albumId 0", {{"albumId", 0}}, "invalid_input albumId must be a positive integer"},
  };
  // A run that is not completed is compared as the whole error value with its details. Any other
  // refusal is compared by code and message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = call("get_culling_results", c.arguments);
    if (got) {
      EXPECT_EQ("ok " + std::to_string((*got)["cullRunId"].get<std::int64_t>()), c.want);
    } else if (got.error().kind() == AgentToolError::Kind::RunNotCompleted) {
      EXPECT_EQ("run_not_completed " + write_mcp_json(tool_error_value(got.error())), c.want);
    } else {
      EXPECT_EQ(outcome(got), c.want);
    }
  }
  // The query answers the same refusals, its page values looked at only after.
  EXPECT_EQ(answer("query_cull_results", {{"albumId", bob_album_}, {"limit", 0}}), "not_found album not found");
  EXPECT_EQ(answer("query_cull_results", {{"albumId", 0}, {"limit", 0}}), "not_found album not found");
  EXPECT_EQ(answer("query_cull_results", {{"albumId", album_}, {"cullRunId", 0}}), "not_found cull run not found");
  EXPECT_EQ(call("query_cull_results", {{"albumId", other_}}).error().code(), std::string("run_not_completed"));
  sign_out();
  // Even signed out, cullRunId 0 is refused as input, so that check comes before sign-in.
  EXPECT_EQ(answer("get_culling_results", {{"albumId", album_}, {"cullRunId", 0}}),
            "invalid_input cullRunId must be a positive integer");
  EXPECT_EQ(answer("get_culling_results", {{"albumId", album_}}), "unauthenticated not authenticated");
}

TEST_F(CullResultViews, RunListsAnswerAsTheFrontEndListsThemWhateverTheRunsStatus) {
  const std::int64_t p1 = photos_[0], p2 = photos_[1], p3 = photos_[2];
  // p1 is its own canonical with a null similarity, and p2 points to p1 at 0.5. Both appear among
  // the photos, but only p2 makes a pair.
  cat_.insert(
      "INSERT INTO photo_duplicates (photo_id, cull_run_id, album_id, canonical_photo_id, duplicate_group_id, "
      "similarity) VALUES (?1, ?2, ?3, ?1, 'd1', NULL), (?4, ?2, ?3, ?1, 'd1', 0.5)",
      {p1, run_, album_, p2});
  // One scene group, g1, with p1 ranked 1 and p3 ranked 2.
  cat_.insert(
      "INSERT INTO photo_cull_groups (photo_id, cull_run_id, album_id, group_scene_id, group_rank) "
      "VALUES (?1, ?2, ?3, 'g1', 1), (?4, ?2, ?3, 'g1', 2)",
      {p1, run_, album_, p3});
  const std::string r = std::to_string(run_);
  EXPECT_EQ(answer("list_duplicate_photos", {{"cullRunId", run_}}),
            "ok {\"cullRunId\":" + r + ",\"photoIds\":[" + std::to_string(p1) + "," + std::to_string(p2) + "]}");
  EXPECT_EQ(answer("list_duplicate_pairs", {{"cullRunId", run_}}),
            "ok {\"cullRunId\":" + r + ",\"pairs\":[{\"peerPhotoId\":" + std::to_string(p1) +
                ",\"photoId\":" + std::to_string(p2) + ",\"similarity\":0.5}]}");
  auto groups = call("list_scene_groups", {{"cullRunId", run_}});
  ASSERT_TRUE(groups) << outcome(groups);
  auto front_end = cull::list_cull_scene_groups(cat_.db(), ann_, run_);
  ASSERT_TRUE(front_end);
  // The groups must equal the front end's own list for Ann, converted to JSON.
  EXPECT_EQ((*groups)["groups"], json(*front_end));
  EXPECT_EQ((*groups)["groups"][0]["members"].size(), 2u);

  // A run still going answers what is stored so far.
  const std::int64_t running = add_run(album_, std::nullopt, "running");
  for (const char* tool : {"list_duplicate_photos", "list_duplicate_pairs", "list_scene_groups"}) {
    SCOPED_TRACE(tool);
    EXPECT_TRUE(call(tool, {{"cullRunId", running}}));
    EXPECT_EQ(answer(tool, {{"cullRunId", 0}}), "invalid_input cullRunId must be a positive integer");
    EXPECT_EQ(answer(tool, {{"cullRunId", running + 100}}), "not_found cull run not found");
    EXPECT_EQ(answer(tool, {{"cullRunId", add_run(bob_album_, std::nullopt, "completed")}}),
              "not_found album not found");
  }
}

}  // namespace
}  // namespace lumvane::agent

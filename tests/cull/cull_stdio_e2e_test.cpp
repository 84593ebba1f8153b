// The real lumvaneai through the stdio host: a signed-in user culls an album
// of small JPEGs, follows "cull://progress" to the end and reads the job and
// run back; another user's album is answered as a missing one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/image_fixtures.h"
#include "support/sql_exec.h"
#include "support/stdio_session.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// True for the three statuses after which these checks expect no more progress; any other status
// means more payloads are still to come. The assignment throws if "status" is not a string, which
// fails the test instead of comparing a wrong value.
bool is_terminal(const json& progress) {
  const std::string status = progress["status"];
  return status == "completed" || status == "cancelled" || status == "failed";
}

// The "cull://progress" payloads of the job, waiting for its last one.
std::vector<json> follow_to_end(testing::StdioSession& session, std::int64_t job_id) {
  // Matches both the event name and the job's id, so progress payloads of any other job in the
  // same session are left out.
  auto is_progress = [&](const json& j) {
    return j.value("event", "") == "cull://progress" && j["payload"]["jobId"] == job_id;
  };
  auto is_end = [&](const json& j) { return is_progress(j) && is_terminal(j["payload"]); };
  // Reads more lines only when the end payload is not already among the received events, so a job
  // that finished during the start call does not leave the test waiting.
  if (std::none_of(session.events.begin(), session.events.end(), is_end)) session.read_until(is_end);
  std::vector<json> seen;
  // Walks every stored event in arrival order, so the payloads come out oldest first and the
  // terminal one is last.
  for (const json& e : session.events) {
    if (is_progress(e)) seen.push_back(e["payload"]);
  }
  return seen;
}

TEST(CullStdioE2E, ACullIsStartedFollowedToItsEndAndReadBack) {
  testing::TempDir data;
  const fs::path shoot = data / "shoot";
  fs::create_directories(shoot);
  testing::StdioSession session(data.path());
  // The session is signed in before any album command; only the presence of "resolve" is checked.
  ASSERT_TRUE(session.call("auth_register", {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));

  // The catalogue file the host uses under the data directory; the rows below are written straight
  // into it by the test.
  const fs::path db_file = data / "data/com.lumvane.ai/lumvane.db";
  // Album 12 is given user 1 and album 13 user 2, and the test expects only album 12 to be visible
  // to the registered user.
  std::string rows =
      "INSERT INTO users (id, display_name, email) VALUES (2, 'Bo', 'bo@example.com');"
      "INSERT INTO albums (id, user_id, name, root_path, photography_type, status) VALUES (12, 1, 'Shoot', '" +
      shoot.string() + "', 'wedding', 'ready');"
      "INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES (13, 2, 'Other', '/x', 'sports');";
  // Three 320 x 240 JPEGs, each with an 'indexed' row in album 12, which is where the job's total
  // of 3 comes from.
  for (int i = 0; i < 3; ++i) {
    const fs::path photo = shoot / ("img" + std::to_string(i) + ".jpg");
    std::ofstream(photo, std::ios::binary) << testing::make_jpeg(320, 240);
    rows += "INSERT INTO photos (album_id, file_path, file_name, status) VALUES (12, '" + photo.string() +
            "', '" + photo.filename().string() + "', 'indexed');";
  }
  testing::exec_sql(db_file, rows);

  json request = {{"albumId", 12},        {"enableSceneGrouping", true},  {"enableFaces", true},
                  {"enableObjects", true}, {"enableClosedEyes", true},     {"enablePersonGrouping", true},
                  {"groupingThreshold", "balanced"}};
  json started = session.call("start_cull_job", {{"request", request}});
  ASSERT_TRUE(started.contains("resolve")) << started;
  const json job = started["resolve"];
  EXPECT_EQ(job["albumId"], 12);
  EXPECT_EQ(job["total"], 3);
  ASSERT_TRUE(job["cullRunId"].is_number_integer());
  const std::int64_t job_id = job["id"];

  const std::vector<json> progress = follow_to_end(session, job_id);
  // This check also keeps size() - 3 from wrapping below zero in the loop; with exactly three
  // payloads the loop starts at 0.
  ASSERT_GE(progress.size(), 3u);
  std::vector<std::string> tail;
  for (std::size_t i = progress.size() - 3; i < progress.size(); ++i) {
    tail.push_back(progress[i]["phase"].get<std::string>() + "/" + progress[i]["status"].get<std::string>());
    EXPECT_EQ(progress[i]["cullRunId"], job["cullRunId"]);
    EXPECT_EQ(progress[i]["total"], 3);
  }
  // The last payload carries "completed" as its phase, while the stored job read back below keeps
  // "finalizing".
  EXPECT_EQ(tail, (std::vector<std::string>{"grouping/finalizing", "scoring/finalizing", "completed/completed"}));

  json latest = session.call("get_latest_cull_job", {{"albumId", 12}});
  ASSERT_TRUE(latest.contains("resolve")) << latest;
  EXPECT_EQ(latest["resolve"]["id"], job_id);
  EXPECT_EQ(latest["resolve"]["status"], "completed");
  EXPECT_EQ(latest["resolve"]["phase"], "finalizing");
  json run = session.call("get_cull_run", {{"cullRunId", job["cullRunId"]}});
  EXPECT_EQ(run["resolve"]["status"], "completed");
  EXPECT_EQ(run["resolve"]["photographyType"], "wedding");
  // The album goes from the seeded 'ready' to 'culled' once the run has ended.
  EXPECT_EQ(session.call("get_album", {{"albumId", 12}})["resolve"]["status"], "culled");
  // Another process sees what the run committed (the seeding above was one).
  EXPECT_EQ(testing::query_rows(db_file, "SELECT COUNT(*) FROM photo_cull_results WHERE cull_run_id = " +
                                            job["cullRunId"].dump()),
            (std::vector<std::string>{"3"}));

  // The results are listed and a photo's rating is corrected from the host.
  json results = session.call("list_cull_results", {{"cullRunId", job["cullRunId"]}});
  ASSERT_TRUE(results.contains("resolve")) << results;
  ASSERT_EQ(results["resolve"].size(), 3u);
  const json first = results["resolve"][0];
  const json rating = {{"photoId", first["photoId"]}, {"cullRunId", job["cullRunId"]}, {"rating", 1}};
  EXPECT_EQ(session.call("update_photo_cull_rating", {{"request", rating}})["resolve"], nullptr);
  results = session.call("list_cull_results", {{"cullRunId", job["cullRunId"]}});
  // A rating of 1 is expected to set the label to "rejected", while the model's own aiRating stays
  // as it was.
  EXPECT_EQ(results["resolve"][0]["rating"], 1);
  EXPECT_EQ(results["resolve"][0]["label"], "rejected");
  EXPECT_EQ(results["resolve"][0]["aiRating"], first["aiRating"]);
  EXPECT_TRUE(session.call("list_cull_scene_groups", {{"cullRunId", job["cullRunId"]}})["resolve"].is_array());
  EXPECT_TRUE(session.call("get_cull_run_debug_summary", {{"cullRunId", job["cullRunId"]}})["resolve"].is_object());

  // Cancelling an ended job answers null and changes nothing.
  EXPECT_EQ(session.call("cancel_cull_job", {{"jobId", job_id}})["resolve"], nullptr);
  // The ended job is read back to show that the cancel left its status alone.
  EXPECT_EQ(session.call("get_cull_job", {{"jobId", job_id}})["resolve"]["status"], "completed");

  // Another user's album is a missing one; a request without its keys or with
  // a key given twice is refused before anything runs.
  request["albumId"] = 13;
  // Album 13 exists but belongs to user 2, and the answer is the same as for a row that is not
  // there.
  EXPECT_EQ(session.call("start_cull_job", {{"request", request}})["reject"], "sqlite: Query returned no rows");
  EXPECT_EQ(session.call("get_latest_cull_job", {{"albumId", 13}})["resolve"], nullptr);
  EXPECT_EQ(session.call("start_cull_job", {{"request", {{"albumId", 12}}}})["reject"],
            "invalid args `request` for command `start_cull_job`: missing field `enableSceneGrouping`");

  // Written as raw text because a json object built in C++ holds each key only once, so the
  // duplicate "albumId" cannot be sent through call.
  session.send_line(R"({"id":900,"cmd":"start_cull_job","payload":{"request":{"albumId":12,"albumId":13,)"
                    R"("enableSceneGrouping":true,"enableFaces":true,"enableObjects":true,"enableClosedEyes":true,)"
                    R"("enablePersonGrouping":true}}})");
  // The answer is matched by the id 900 given in the raw line.
  EXPECT_EQ(session.answer_for(900)["reject"],
            "invalid args `request` for command `start_cull_job`: duplicate field `albumId`");

  // The host is expected to exit with status 0 after all of the above.
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace lumvane

// The real lumvaneai through the stdio host: a signed-in user culls an album
// of small JPEGs, follows "cull://progress" to the end and reads the job and
// run back; another user's album is answered as a missing one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/image_fixtures.h"
#include "support/sql_exec.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void sql(const fs::path& db_file, const std::string& text) { testing::exec_sql(db_file, text); }

std::string query_text(const fs::path& db_file, const std::string& text) {
  sqlite3* db = nullptr;
  sqlite3_open(db_file.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* v = sqlite3_column_text(stmt, 0);
    out = v ? reinterpret_cast<const char*>(v) : "NULL";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

class CullStdioE2E : public ::testing::Test {
 protected:
  json answer_for(testing::ChildProcess& p, int id) {
    for (;;) {
      auto line = p.read_line();
      if (!line) return nullptr;
      json j = json::parse(*line);
      if (j.contains("event")) {
        events_.push_back(j);
        continue;
      }
      if (j.value("id", -1) == id) return j;
    }
  }
  json call(testing::ChildProcess& p, const std::string& cmd, const json& payload) {
    const int id = next_id_++;
    p.write_line(json({{"id", id}, {"cmd", cmd}, {"payload", payload}}).dump());
    return answer_for(p, id);
  }
  // The "cull://progress" payloads of the job, waiting for its last one.
  std::vector<json> follow_to_end(testing::ChildProcess& p, std::int64_t job_id) {
    std::vector<json> seen;
    std::size_t next = 0;
    for (;;) {
      for (; next < events_.size(); ++next) {
        const json& e = events_[next];
        if (e["event"] != "cull://progress" || e["payload"]["jobId"] != job_id) continue;
        seen.push_back(e["payload"]);
        const std::string status = e["payload"]["status"];
        if (status == "completed" || status == "cancelled" || status == "failed") return seen;
      }
      auto line = p.read_line();
      if (!line) return seen;
      json j = json::parse(*line);
      if (j.contains("event")) events_.push_back(j);
    }
  }

  testing::TempDir data_;
  std::vector<json> events_;
  int next_id_ = 1;
};

TEST_F(CullStdioE2E, ACullIsStartedFollowedToItsEndAndReadBack) {
  const fs::path shoot = data_ / "shoot";
  fs::create_directories(shoot);
  testing::ChildProcess p({LUMVANE_BINARY},
                          {{"LUMVANE_SHELL", "stdio"}, {"XDG_DATA_HOME", (data_ / "data").string()},
                           {"SENTRY_DSN", std::nullopt}},
                          data_.path().string());
  ASSERT_TRUE(call(p, "auth_register",
                   {{"request", {{"email", "ann@example.com"}, {"password", "secret12"}}}})
                  .contains("resolve"));

  const fs::path db_file = data_ / "data/com.lumvane.ai/lumvane.db";
  std::string rows =
      "INSERT INTO users (id, display_name, email) VALUES (2, 'Bo', 'bo@example.com');"
      "INSERT INTO albums (id, user_id, name, root_path, photography_type, status) VALUES (12, 1, 'Shoot', '" +
      shoot.string() + "', 'wedding', 'ready');"
      "INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES (13, 2, 'Other', '/x', 'sports');";
  for (int i = 0; i < 3; ++i) {
    const fs::path photo = shoot / ("img" + std::to_string(i) + ".jpg");
    std::ofstream(photo, std::ios::binary) << testing::make_jpeg(320, 240);
    rows += "INSERT INTO photos (album_id, file_path, file_name, status) VALUES (12, '" + photo.string() +
            "', '" + photo.filename().string() + "', 'indexed');";
  }
  sql(db_file, rows);

  json request = {{"albumId", 12},        {"enableSceneGrouping", true},  {"enableFaces", true},
                  {"enableObjects", true}, {"enableClosedEyes", true},     {"enablePersonGrouping", true},
                  {"groupingThreshold", "balanced"}};
  json started = call(p, "start_cull_job", {{"request", request}});
  ASSERT_TRUE(started.contains("resolve")) << started;
  const json job = started["resolve"];
  EXPECT_EQ(job["albumId"], 12);
  EXPECT_EQ(job["total"], 3);
  ASSERT_TRUE(job["cullRunId"].is_number_integer());
  const std::int64_t job_id = job["id"];

  const std::vector<json> progress = follow_to_end(p, job_id);
  ASSERT_GE(progress.size(), 3u);
  std::vector<std::string> tail;
  for (std::size_t i = progress.size() - 3; i < progress.size(); ++i) {
    tail.push_back(progress[i]["phase"].get<std::string>() + "/" + progress[i]["status"].get<std::string>());
    EXPECT_EQ(progress[i]["cullRunId"], job["cullRunId"]);
    EXPECT_EQ(progress[i]["total"], 3);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"grouping/finalizing", "scoring/finalizing", "completed/completed"}));

  json latest = call(p, "get_latest_cull_job", {{"albumId", 12}});
  ASSERT_TRUE(latest.contains("resolve")) << latest;
  EXPECT_EQ(latest["resolve"]["id"], job_id);
  EXPECT_EQ(latest["resolve"]["status"], "completed");
  EXPECT_EQ(latest["resolve"]["phase"], "finalizing");
  json run = call(p, "get_cull_run", {{"cullRunId", job["cullRunId"]}});
  EXPECT_EQ(run["resolve"]["status"], "completed");
  EXPECT_EQ(run["resolve"]["photographyType"], "wedding");
  EXPECT_EQ(call(p, "get_album", {{"albumId", 12}})["resolve"]["status"], "culled");
  // Another process sees what the run committed (the seeding above was one).
  EXPECT_EQ(query_text(db_file, "SELECT COUNT(*) FROM photo_cull_results WHERE cull_run_id = " +
                                    job["cullRunId"].dump()),
            "3");

  // The results are listed and a photo's rating is corrected from the host.
  json results = call(p, "list_cull_results", {{"cullRunId", job["cullRunId"]}});
  ASSERT_TRUE(results.contains("resolve")) << results;
  ASSERT_EQ(results["resolve"].size(), 3u);
  const json first = results["resolve"][0];
  EXPECT_EQ(call(p, "update_photo_cull_rating",
                 {{"request", {{"photoId", first["photoId"]}, {"cullRunId", job["cullRunId"]}, {"rating", 1}}}})["resolve"],
            nullptr);
  results = call(p, "list_cull_results", {{"cullRunId", job["cullRunId"]}});
  EXPECT_EQ(results["resolve"][0]["rating"], 1);
  EXPECT_EQ(results["resolve"][0]["label"], "rejected");
  EXPECT_EQ(results["resolve"][0]["aiRating"], first["aiRating"]);
  EXPECT_TRUE(call(p, "list_cull_scene_groups", {{"cullRunId", job["cullRunId"]}})["resolve"].is_array());
  EXPECT_TRUE(call(p, "get_cull_run_debug_summary", {{"cullRunId", job["cullRunId"]}})["resolve"].is_object());

  // Cancelling an ended job answers null and changes nothing.
  EXPECT_EQ(call(p, "cancel_cull_job", {{"jobId", job_id}})["resolve"], nullptr);
  EXPECT_EQ(call(p, "get_cull_job", {{"jobId", job_id}})["resolve"]["status"], "completed");

  // Another user's album is a missing one; a request without its keys or with
  // a key given twice is refused before anything runs.
  request["albumId"] = 13;
  EXPECT_EQ(call(p, "start_cull_job", {{"request", request}})["reject"], "sqlite: Query returned no rows");
  EXPECT_EQ(call(p, "get_latest_cull_job", {{"albumId", 13}})["resolve"], nullptr);
  EXPECT_EQ(call(p, "start_cull_job", {{"request", {{"albumId", 12}}}})["reject"],
            "invalid args `request` for command `start_cull_job`: missing field `enableSceneGrouping`");

  p.write_line(R"({"id":900,"cmd":"start_cull_job","payload":{"request":{"albumId":12,"albumId":13,)"
               R"("enableSceneGrouping":true,"enableFaces":true,"enableObjects":true,"enableClosedEyes":true,)"
               R"("enablePersonGrouping":true}}})");
  EXPECT_EQ(answer_for(p, 900)["reject"],
            "invalid args `request` for command `start_cull_job`: duplicate field `albumId`");

  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
}

}  // namespace
}  // namespace lumvane

#include "app/usage_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "base/debug_log.h"
#include "db/open_db.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

// Two users; user 1 has two albums with photos in every status and results
// in two runs for one photo.
class UsageStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_db(dir_.path());
    ASSERT_TRUE(opened.is_ok()) << opened.error().text();
    db_ = std::make_unique<db::SharedDb>(*opened);
    auto s = db::with_conn(*db_, [](db::Connection& c) {
      return c.execute_batch(R"(
        INSERT INTO users (id, display_name, email) VALUES (1, 'a', 'a@x'), (2, 'b', 'b@x');
        INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES
          (10, 1, 'one', '/p1', 'wedding'), (11, 1, 'two', '/p2', 'wedding'), (12, 2, 'other', '/p3', 'event');
        INSERT INTO photos (id, album_id, file_path, file_name, status) VALUES
          (100, 10, '/p1/a.jpg', 'a.jpg', 'indexed'), (101, 10, '/p1/b.jpg', 'b.jpg', 'pending'),
          (102, 11, '/p2/c.jpg', 'c.jpg', 'invalid'), (103, 11, '/p2/d.jpg', 'd.jpg', 'indexed'),
          (104, 12, '/p3/e.jpg', 'e.jpg', 'indexed');
        INSERT INTO cull_runs (id, album_id) VALUES (1, 10), (2, 10), (3, 12);
        INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label) VALUES
          (100, 1, 10, 1, 'keep'), (100, 2, 10, 1, 'keep'), (104, 3, 12, 1, 'keep');
      )");
    });
    ASSERT_TRUE(s.is_ok()) << s.error().text();
  }

  testing::TempDir dir_;
  std::unique_ptr<db::SharedDb> db_;
};

TEST_F(UsageStatsTest, CountsAlbumsIndexedPhotosAndCulledPhotosOnce) {
  auto c = count_user_usage(*db_, 1);
  ASSERT_TRUE(c.is_ok());
  EXPECT_EQ(usage_stats_body(*c), R"({"projects":2,"images_imported":2,"images_culled":1})");
  EXPECT_EQ(usage_stats_body(*count_user_usage(*db_, 99)),
            R"({"projects":0,"images_imported":0,"images_culled":0})");
  EXPECT_EQ(*load_album_owner_for_stats(*db_, 12), 2);
  EXPECT_EQ(load_album_owner_for_stats(*db_, 77).error().text(), "sqlite: Query returned no rows");
}

TEST(UsageStatsEndpoint, TrimsTheBaseAndItsTrailingSlashes) {
  EXPECT_EQ(usage_stats_endpoint(" https://g.example/api// "), "https://g.example/api/users/lumvane-app");
  EXPECT_EQ(usage_stats_endpoint("http://h"), "http://h/users/lumvane-app");
  for (const char* empty : {"", "   ", "///", " / "}) EXPECT_FALSE(usage_stats_endpoint(empty)) << empty;
}

TEST_F(UsageStatsTest, PostsTheCountersWithTheBearerTokenAndLogsTheOutcome) {
  testing::LoopbackServer stub;
  std::string auth, accept, type, body;
  int status_to_send = 200;
  stub.server().Post("/api/users/lumvane-app", [&](const httplib::Request& req, httplib::Response& res) {
    auth = req.get_header_value("Authorization");
    accept = req.get_header_value("Accept");
    type = req.get_header_value("Content-Type");
    body = req.body;
    res.status = status_to_send;
    res.set_content("{\"saved\":true}", "application/json");
  });
  stub.start();
  const std::string endpoint = stub.url("/api/users/lumvane-app");

  base::clear_debug_logs();
  send_usage_stats(*db_, 1, endpoint, "tok");
  status_to_send = 401;
  send_usage_stats(*db_, 1, endpoint, "tok");
  stub.stop();
  send_usage_stats(*db_, 1, endpoint, "tok");  // nobody listens now

  EXPECT_EQ(auth, "Bearer tok");
  EXPECT_EQ(accept, "application/json");
  EXPECT_EQ(type, "application/json");
  EXPECT_EQ(body, R"({"projects":2,"images_imported":2,"images_culled":1})");
  auto logs = base::get_debug_logs();
  ASSERT_EQ(logs.size(), 6u);
  EXPECT_EQ(logs[0].message, "[stats] POST " + endpoint + " body=" + body);
  EXPECT_EQ(logs[1].message, "[stats] ok status=200 body={\"saved\":true}");
  EXPECT_EQ(logs[3].message, "[stats] stats API returned HTTP 401 body={\"saved\":true}");
  EXPECT_EQ(logs[5].message.rfind("[stats] stats API request failed: ", 0), 0u);
  for (const auto& e : logs) EXPECT_EQ(e.message.find("tok\""), std::string::npos);
}

}  // namespace
}  // namespace lumvane::app

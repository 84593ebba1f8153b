// Drives the real lumvaneai through the stdio host.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;

class StdioHostE2E : public ::testing::Test {
 protected:
  std::unique_ptr<testing::ChildProcess> start(
      std::map<std::string, std::optional<std::string>> env = {}) {
    env.insert({{"LUMVANE_SHELL", "stdio"},
                {"XDG_DATA_HOME", (data_ / "data").string()},
                {"SENTRY_DSN", std::nullopt}});
    return std::make_unique<testing::ChildProcess>(std::vector<std::string>{LUMVANE_BINARY}, env,
                                                   data_.path().string());
  }
  // Reads lines until one with this id arrives; events seen on the way are kept.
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

  testing::TempDir data_;
  std::vector<json> events_;
};

TEST_F(StdioHostE2E, AnswersCommandsStreamsLogEventsAndExitsAtEndOfInput) {
  auto p = start();
  p->write_line(R"({"id":1,"cmd":"get_debug_logs","payload":{}})");
  json a1 = answer_for(*p, 1);
  ASSERT_TRUE(a1.contains("resolve")) << a1;
  EXPECT_TRUE(a1["resolve"].is_array());

  p->write_line(R"({"id":2,"cmd":"Auth_me","payload":{}})");
  EXPECT_EQ(answer_for(*p, 2), json::parse(R"({"id":2,"reject":"Command Auth_me not found"})"));

  p->write_line(R"({"id":3,"cmd":"set_debug_log_emit","payload":{"enabled":"yes"}})");
  json a3 = answer_for(*p, 3);
  EXPECT_EQ(a3["reject"].get<std::string>().rfind("invalid args `enabled` for command `set_debug_log_emit`: ", 0), 0u);

  p->write_line(R"({"id":4,"cmd":"set_debug_log_emit","payload":{"enabled":true}})");
  EXPECT_EQ(answer_for(*p, 4), json::parse(R"({"id":4,"resolve":null})"));
  // A malformed line is logged, which now streams as an event.
  p->write_line("{not json");
  p->write_line(R"({"id":5,"cmd":"clear_debug_logs","bytes":"AAEC"})");
  EXPECT_EQ(answer_for(*p, 5), json::parse(R"({"id":5,"resolve":null})"));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_[0]["event"], "debug://log");
  EXPECT_EQ(events_[0]["payload"]["message"], "[shell] ignored malformed call line");
  EXPECT_TRUE(events_[0]["payload"]["tsMs"].is_number_integer());

  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "data/com.lumvane.ai/previews"));
}

TEST_F(StdioHostE2E, RegisteredUserIsSignedInUntilLogout) {
  auto p = start();
  p->write_line(R"({"id":1,"cmd":"auth_register","payload":{"request":{"email":" Ann@Example.com ","password":"secret1","studioName":"Lee Photo"}}})");
  json registered = answer_for(*p, 1);
  ASSERT_TRUE(registered.contains("resolve")) << registered;
  const json user = json::parse(
      R"({"id":1,"email":"ann@example.com","displayName":"ann","studioName":"Lee Photo"})");
  EXPECT_EQ(registered["resolve"]["user"], user);

  p->write_line(R"({"id":2,"cmd":"auth_me","payload":{}})");
  EXPECT_EQ(answer_for(*p, 2)["resolve"], user);
  p->write_line(R"({"id":3,"cmd":"auth_logout","payload":{}})");
  EXPECT_EQ(answer_for(*p, 3), json::parse(R"({"id":3,"resolve":null})"));
  p->write_line(R"({"id":4,"cmd":"auth_me","payload":{}})");
  EXPECT_EQ(answer_for(*p, 4), json::parse(R"({"id":4,"reject":"Not authenticated"})"));

  const std::string refresh = registered["resolve"]["refreshToken"];
  p->write_line(R"({"id":5,"cmd":"auth_refresh","payload":{"request":[")" + refresh + R"("]}})");
  EXPECT_EQ(answer_for(*p, 5), json::parse(R"({"id":5,"reject":"Invalid or expired refresh token"})"));
  p->write_line(R"({"id":6,"cmd":"auth_login","payload":{"request":{"email":"a","password":"b","email":"c"}}})");
  EXPECT_EQ(answer_for(*p, 6)["reject"],
            "invalid args `request` for command `auth_login`: duplicate field `email`");

  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
}

TEST_F(StdioHostE2E, BrowserSignInReportsItsUrlAndCanBeCancelledWhileItWaits) {
  const std::string bind = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  auto p = start({{"LUMVANE_GOOGLE_CLIENT_ID", "e2e-client"},
                  {"LUMVANE_GOOGLE_AUTH_URL", "http://127.0.0.1:1/authorize"},
                  {"LUMVANE_OAUTH_REDIRECT_URI", "http://" + bind + "/oauth/callback"},
                  {"LUMVANE_OAUTH_CALLBACK_BIND", std::nullopt}});
  p->write_line(R"({"id":1,"cmd":"auth_google_pkce_start","payload":{}})");
  std::optional<json> opener;
  while (!opener) {
    auto line = p->read_line();
    ASSERT_TRUE(line);
    json j = json::parse(*line);
    if (j.contains("opener")) opener = j;
  }
  EXPECT_TRUE((*opener)["opener"].get<std::string>().starts_with("http://127.0.0.1:1/authorize?client_id=e2e-client&"));

  p->write_line(R"({"id":2,"cmd":"auth_cancel_oauth","payload":{}})");
  EXPECT_EQ(answer_for(*p, 2), json::parse(R"({"id":2,"resolve":null})"));
  EXPECT_EQ(answer_for(*p, 1), json::parse(R"({"id":1,"reject":{"code":"Cancelled"}})"));
  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
}

}  // namespace
}  // namespace lumvane

#include "auth/oauth_listener.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>

#include "support/loopback_port.h"
#include "support/scoped_env.h"

namespace lumvane::auth {
namespace {

using namespace std::chrono_literals;

std::string describe(const AuthResult<OAuthCallback>& r) {
  if (r) return "code=" + r->code + " state=" + r->state;
  return r.error().to_json().dump();
}

TEST(OAuthCallbackParse, ReadsTheQueryOfTheTarget) {
  struct Case {
    const char* target;
    std::string want;
  };
  const std::string missing_code = R"({"code":"ProviderError","message":{"description":"OAuth callback missing code"}})";
  const std::string missing_state = R"({"code":"ProviderError","message":{"description":"OAuth callback missing state"}})";
  const Case cases[] = {
      {"/oauth/callback?code=abc&state=xyz", "code=abc state=xyz"},
      {"/favicon.ico", missing_code},
      {"/", missing_code},
      {"/cb?error=access_denied&state=xyz", R"({"code":"ProviderDenied"})"},
      {"/cb?error=ACCESS_DENIED", R"({"code":"ProviderDenied"})"},
      {"/cb?error=invalid_scope&code=a&state=b",
       R"({"code":"ProviderError","message":{"description":"invalid_scope"}})"},
      {"/cb?error_description=Nope&error=server_error",
       R"({"code":"ProviderError","message":{"description":"server_error"}})"},
      {"/cb?error_description=Nope&code=a&state=b",
       R"({"code":"ProviderError","message":{"description":"Nope"}})"},
      {"/cb?code=a&code=b&state=s", "code=b state=s"},
      {"/cb?code=a", missing_state},
      {"/cb?state=s&code=", "code= state=s"},
      {"/cb?code=a%2Fb+c&state=s", "code=a/b+c state=s"},
      {"/cb?code=%ZZ&state=s", "code=%ZZ state=s"},
      {"/cb?code=%FF&state=s", "code=%FF state=s"},
      {"/cb?code=caf%C3%A9&state&x", "code=café state="},
      {"/oauth/callback?code=a?x&state=s", missing_state},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(describe(parse_oauth_callback(c.target)), c.want);
  }
}

TEST(OAuthWaitSecs, ReadsTheSettingAndFallsBackLoudly) {
  struct Case {
    const char* value;  // nullptr: unset
    std::uint64_t want;
    bool warns;
  };
  const Case cases[] = {
      {nullptr, 120, false}, {"   ", 120, false},    {" 45 ", 45, false},   {"+30", 30, false},
      {"0", 120, true},      {"-5", 120, true},      {"1e3", 120, true},    {"abc", 120, true},
      {"99999999999999999999", 120, true},           {"18446744073709551615", kMaxOAuthWaitSecs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    testing::ScopedEnv env;
    if (c.value) env.set("LUMVANE_OAUTH_WAIT_SECS", c.value);
    else env.unset("LUMVANE_OAUTH_WAIT_SECS");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(oauth_wait_secs(), c.want);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(!err.empty(), c.warns) << err;
  }
  testing::ScopedEnv env;
  env.set("LUMVANE_OAUTH_WAIT_SECS", "a\"b\\c");
  ::testing::internal::CaptureStderr();
  (void)oauth_wait_secs();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "LUMVANE_OAUTH_WAIT_SECS must be a positive integer, got \"a\\\"b\\\\c\"; using default 120\n");
}

class OAuthListenerTest : public ::testing::Test {
 protected:
  std::string bind_ = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  std::string redirect_ = "http://" + bind_ + "/oauth/callback";

  httplib::Result get(const std::string& target) {
    httplib::Client client("http://" + bind_);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    return client.Get(target.c_str());
  }
  // The port can be bound again: the listener has let it go.
  bool port_is_free() {
    auto again = start_oauth_listener(bind_, redirect_);
    return again.is_ok();
  }
};

TEST_F(OAuthListenerTest, FirstRequestIsAnsweredAndDelivered) {
  auto listener = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(listener);
  EXPECT_EQ((*listener)->redirect_uri(), redirect_);
  auto waiting = std::async(std::launch::async, [&] { return wait_for_oauth_callback(std::move(listener).value()); });
  auto page = get("/oauth/callback?code=abc&state=xyz");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<h1>You're signed in</h1>"), std::string::npos);
  EXPECT_NE(page->body.find("window.close()"), std::string::npos);
  EXPECT_EQ(describe(waiting.get()), "code=abc state=xyz");
  EXPECT_TRUE(port_is_free());
}

TEST_F(OAuthListenerTest, AnyFirstRequestDecidesAndBusyPortIsReported) {
  auto listener = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(listener);
  auto busy = start_oauth_listener(bind_, redirect_);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().to_json().dump(), R"({"code":"PortBusy","message":{"bind":")" + bind_ + R"("}})");

  auto waiting = std::async(std::launch::async, [&] { return wait_for_oauth_callback(std::move(listener).value()); });
  auto page = get("/favicon.ico");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Sign-in didn\u2019t finish"), std::string::npos);
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_EQ(describe(waiting.get()),
            R"({"code":"ProviderError","message":{"description":"OAuth callback missing code"}})");
}

TEST_F(OAuthListenerTest, CancelAndWaitLimitEndTheListener) {
  auto listener = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(listener);
  CancelFlag flag = (*listener)->cancel_flag();
  auto waiting = std::async(std::launch::async, [&] { return wait_for_oauth_callback(std::move(listener).value()); });
  flag->store(true);
  // Seen within a round of 500 ms; the bound is loose so a slow machine passes.
  ASSERT_EQ(waiting.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(describe(waiting.get()), R"({"code":"Cancelled"})");
  EXPECT_TRUE(port_is_free());

  testing::ScopedEnv env;
  env.set("LUMVANE_OAUTH_WAIT_SECS", "1");
  auto limited = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(limited);
  EXPECT_EQ(describe(wait_for_oauth_callback(std::move(limited).value())), R"({"code":"Timeout"})");
  EXPECT_TRUE(port_is_free());
}

TEST_F(OAuthListenerTest, OnlyLoopbackAddressesAreBound) {
  auto open = start_oauth_listener("0.0.0.0:" + bind_.substr(bind_.find(':') + 1), redirect_);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().code(), AuthError::Code::PortBusy);
  EXPECT_FALSE(start_oauth_listener("no-port-here", redirect_));
  auto named = start_oauth_listener("localhost:" + bind_.substr(bind_.find(':') + 1), redirect_);
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace lumvane::auth

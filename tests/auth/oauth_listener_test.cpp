/*
 * Tests the local OAuth redirect listener: parsing a callback target into a code and state or an
 * error, reading the wait limit from LUMVANE_OAUTH_WAIT_SECS, and the listener's run from start to
 * delivered result. Each listener test binds a fresh loopback port and hands the started listener
 * to wait_for_oauth_callback on another thread. It then drives the listener with plain HTTP
 * requests from httplib. Anything needed from the listener, such as its cancel source, is taken
 * before it is moved into the wait. Afterwards the tests check that the same address can be bound
 * again.
 */
#include "auth/oauth_listener.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <future>

#include "base/file_io.h"

#include "support/loopback_port.h"
#include "support/scoped_env.h"

namespace lumvane::auth {
namespace {

using namespace std::chrono_literals;

// Folds a result into one string, the code and state on success or the error's JSON otherwise, so
// every case compares a single expected text.
std::string describe(const AuthResult<OAuthCallback>& r) {
  if (r) return "code=" + r->code + " state=" + r->state;
  return r.error().to_json().dump();
}

TEST(OAuthCallbackParse, ReadsTheQueryOfTheTarget) {
  struct Case {
    const char* target;
    std::string want;
  };
  // Code is checked before state, so a target lacking both reports the missing code.
  const std::string missing_code = R"({"code":"ProviderError","message":{"description":"OAuth callback missing code"}})";
  const std::string missing_state = R"({"code":"ProviderError","message":{"description":"OAuth callback missing state"}})";
  // Rules the table shows: an error parameter wins over code and state, and access_denied matches
  // in any case. error_description is used only when error is absent. A repeated key keeps its
  // last value, and a key with no equals sign reads as empty. Bad or undecodable percent escapes
  // stay as written, and a plus stays a plus rather than becoming a space. The path is not checked
  // here, so /favicon.ico fails only for lack of a code.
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
  // Worked cases: surrounding spaces and a leading plus are accepted, and a blank value counts as
  // unset. Zero, negatives, exponents, letters and anything past the 64-bit range warn and give
  // 120. The largest 64-bit value parses, so it is clamped to kMaxOAuthWaitSecs without a warning.
  const Case cases[] = {
      {nullptr, 120, false}, {"   ", 120, false},    {" 45 ", 45, false},   {"+30", 30, false},
      {"0", 120, true},      {"-5", 120, true},      {"1e3", 120, true},    {"abc", 120, true},
      {"99999999999999999999", 120, true},           {"18446744073709551615", kMaxOAuthWaitSecs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    // Each case gets its own ScopedEnv so the variable is put back before the next case.
    testing::ScopedEnv env;
    if (c.value) env.set("LUMVANE_OAUTH_WAIT_SECS", c.value);
    else env.unset("LUMVANE_OAUTH_WAIT_SECS");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(oauth_wait_secs(), c.want);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Any text on stderr counts as a warning; the text is printed on failure.
    EXPECT_EQ(!err.empty(), c.warns) << err;
  }
  testing::ScopedEnv env;
  // The warning quotes the raw value with its quote and backslash escaped, as the exact text below
  // shows.
  env.set("LUMVANE_OAUTH_WAIT_SECS", "a\"b\\c");
  ::testing::internal::CaptureStderr();
  (void)oauth_wait_secs();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "LUMVANE_OAUTH_WAIT_SECS must be a positive integer, got \"a\\\"b\\\\c\"; using default 120\n");
}

class OAuthListenerTest : public ::testing::Test {
 protected:
  // A free loopback port is picked per test, and the redirect URI is built from the same address.
  std::string bind_ = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  std::string redirect_ = "http://" + bind_ + "/oauth/callback";

  // Short timeouts make a listener that never answers fail the test instead of hanging it.
  httplib::Result get(const std::string& target) {
    httplib::Client client("http://" + bind_);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    return client.Get(target.c_str());
  }
  // The port can be bound again: the listener has let it go.
  bool port_is_free() {
    // A second start on the same address succeeds only if the first has released the port; the new
    // listener is dropped at return.
    auto again = start_oauth_listener(bind_, redirect_);
    return again.is_ok();
  }
};

TEST_F(OAuthListenerTest, FirstRequestIsAnsweredAndDelivered) {
  auto listener = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(listener);
  EXPECT_EQ((*listener)->redirect_uri(), redirect_);
  // The listener is moved into the wait on another thread, which blocks until a callback, cancel
  // or timeout; the request below completes it.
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

TEST_F(OAuthListenerTest, TheFirstRequestForTheRedirectPathDecidesAndBusyPortIsReported) {
  auto listener = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(listener);
  // A second listener on an address already held fails, and its error JSON names that address.
  auto busy = start_oauth_listener(bind_, redirect_);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().to_json().dump(), R"({"code":"PortBusy","message":{"bind":")" + bind_ + R"("}})");

  auto waiting = std::async(std::launch::async, [&] { return wait_for_oauth_callback(std::move(listener).value()); });
  // A browser's side request once ended the sign-in with "missing code".
  for (const char* other : {"/favicon.ico", "/", "/oauth/callbackx?code=a&state=b"}) {
    SCOPED_TRACE(other);
    auto not_found = get(other);
    ASSERT_TRUE(not_found);
    EXPECT_EQ(not_found->status, 404);
  }
  // A zero wait shows the result is still not ready after those requests.
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  // The redirect path decides even without a code: the error page carries no script, unlike the
  // success page, and the wait returns the missing-code error.
  auto page = get("/oauth/callback?state=xyz");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Sign-in didn\u2019t finish"), std::string::npos);
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_EQ(describe(waiting.get()),
            R"({"code":"ProviderError","message":{"description":"OAuth callback missing code"}})");
}

// Idle local connections once filled every place, and the real callback's
// connection was reset.
TEST_F(OAuthListenerTest, IdleConnectionsCannotStarveTheCallback) {
  auto listener = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(listener);
  auto waiting = std::async(std::launch::async, [&] { return wait_for_oauth_callback(std::move(listener).value()); });
  std::vector<base::UniqueFd> idle;
  const auto port = static_cast<std::uint16_t>(std::stoi(bind_.substr(bind_.find(':') + 1)));
  // Forty connections are opened and never sent anything; the vector keeps them open while the
  // real callback is made.
  for (int i = 0; i < 40; ++i) {
    base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(std::move(fd));
  }
  auto page = get("/oauth/callback?code=abc&state=xyz");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(describe(waiting.get()), "code=abc state=xyz");
}

TEST_F(OAuthListenerTest, CancelAndWaitLimitEndTheListener) {
  auto listener = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(listener);
  // The cancel source is taken before the listener is moved into the wait, since after that the
  // test no longer holds it.
  std::stop_source flag = (*listener)->cancel_source();
  auto waiting = std::async(std::launch::async, [&] { return wait_for_oauth_callback(std::move(listener).value()); });
  flag.request_stop();
  // Seen within a round of 500 ms; the bound is loose so a slow machine passes.
  ASSERT_EQ(waiting.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(describe(waiting.get()), R"({"code":"Cancelled"})");
  EXPECT_TRUE(port_is_free());

  testing::ScopedEnv env;
  // A one-second limit ends the wait with Timeout when nobody calls back, and the port is released
  // afterwards.
  env.set("LUMVANE_OAUTH_WAIT_SECS", "1");
  auto limited = start_oauth_listener(bind_, redirect_);
  ASSERT_TRUE(limited);
  EXPECT_EQ(describe(wait_for_oauth_callback(std::move(limited).value())), R"({"code":"Timeout"})");
  EXPECT_TRUE(port_is_free());
}

TEST_F(OAuthListenerTest, OnlyLoopbackAddressesAreBound) {
  // A wildcard address is refused and reported with the PortBusy code.
  auto open = start_oauth_listener("0.0.0.0:" + bind_.substr(bind_.find(':') + 1), redirect_);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().code(), AuthError::Code::PortBusy);
  // An address with no port fails, while localhost with a port is accepted.
  EXPECT_FALSE(start_oauth_listener("no-port-here", redirect_));
  auto named = start_oauth_listener("localhost:" + bind_.substr(bind_.find(':') + 1), redirect_);
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace lumvane::auth

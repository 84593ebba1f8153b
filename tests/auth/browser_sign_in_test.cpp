/*
 * Tests the browser sign-in flow end to end against a fake shell host and a loopback token stub.
 * The fixture picks a free loopback port and points both providers' token URLs at one stub, which
 * records each posted form and its Content-Type and answers with a status and body that tests can
 * change. BrowserHost records every URL the flow opens. When a redirect is set, it replays the
 * provider's callback by sending an HTTP GET to the app's listener from another thread. Tests then
 * check the authorization URL, the exchanged form, focus calls and the cancel flag, and also call
 * the exchange and error-classification functions directly.
 */
#include "auth/browser_sign_in.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <mutex>

#include "auth/oauth_exchange.h"
#include "auth/oauth_listener.h"
#include "base/base64.h"
#include "base/hex.h"
#include "base/percent_encoding.h"
#include "crypto/jws_signatures.h"
#include "support/app_state.h"
#include "support/loopback_server.h"
#include "support/loopback_port.h"
#include "support/test_keys.h"

namespace lumvane::auth {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The value of one query or form parameter, still encoded.
std::string param(const std::string& text, const std::string& name) {
  // Skips past the first '?' so the same helper reads a full URL or a bare form body. For example,
  // param("x?a=1&state=ab", "state") drops "a=1" and returns "ab". An absent parameter and an
  // empty value both give an empty string.
  std::string_view rest = text;
  if (auto q = rest.find('?'); q != std::string_view::npos) rest.remove_prefix(q + 1);
  while (!rest.empty()) {
    auto piece = rest.substr(0, rest.find('&'));
    // Matching on name plus '=' keeps "code" from matching "code_challenge=...".
    if (piece.starts_with(name + "=")) return std::string(piece.substr(name.size() + 1));
    // The last piece has no '&' after it, so it equals rest; stopping here avoids removing one
    // character past the end.
    if (piece.size() == rest.size()) break;
    rest.remove_prefix(piece.size() + 1);
  }
  return {};
}

// Stands in for the system browser, which this machine lacks: it records the
// URL and, when told to, follows the provider's redirect back to the app.
class BrowserHost : public shell::ShellHost {
 public:
  void emit(const std::string&, const std::string&) override {}
  // The URL is recorded before open_error is checked, so a failed open still shows up in opened.
  Status open_url(const std::string& url) override {
    {
      std::lock_guard lock(mu);
      opened.push_back(url);
    }
    if (open_error) return Error{*open_error};
    if (redirect_query) {
      // The redirect is built from the opened URL so it can echo the state the flow generated.
      std::string query = (*redirect_query)(url);
      // The callback GET runs on its own thread so open_url can return to the flow at once. The
      // future yields the page the listener served, or "<no answer>" if the request got no
      // response within the 5 s read timeout.
      redirects.push_back(std::async(std::launch::async, [this, query] {
        httplib::Client client("http://" + bind);
        client.set_read_timeout(5);
        auto res = client.Get(("/oauth/callback?" + query).c_str());
        return res ? res->body : std::string("<no answer>");
      }));
    }
    return Status::ok();
  }
  void focus_main_window() override { ++focus_calls; }

  // Host and port that the replayed callback is sent to; the fixture sets it to bind_.
  std::string bind;
  std::optional<std::string> open_error;
  // While unset, no callback is ever sent, so a flow started then waits until it is cancelled.
  std::optional<std::function<std::string(const std::string& url)>> redirect_query;
  std::mutex mu;
  std::vector<std::string> opened;  // guarded by mu
  std::vector<std::future<std::string>> redirects;
  // Atomic because the flow's thread increments it while the test thread reads it.
  std::atomic<int> focus_calls{0};
};

class BrowserSignInTest : public ::testing::Test {
 protected:
  BrowserSignInTest() {
    // Each token request appends to forms_ and content_types_ in arrival order, so a second flow
    // in the same test lands at index 1.
    stub_.server().Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      forms_.push_back(req.body);
      content_types_.push_back(req.get_header_value("Content-Type"));
      res.status = token_status_;
      res.set_content(token_body_, "application/json");
    });
    stub_.start();
    host_.bind = bind_;
    // config() reads stub_.url, so the app state can only be built after stub_.start().
    state_ = testing::make_app_state(dir_, config());
  }
  AuthConfig config() {
    AuthConfig c = testing::test_auth_config();
    c.oauth_callback_bind = bind_;
    c.oauth_redirect_uri = "http://" + bind_ + "/oauth/callback";
    // The space and slash make percent-encoding visible as "client%20id%2F1" in both the URL and
    // the form.
    c.google_client_id = "client id/1";
    c.google_auth_url = "https://accounts.example/auth";
    c.google_token_url = stub_.url("/token");
    c.apple_client_id = "com.example.app";
    c.apple_team_id = "TEAM1";
    c.apple_key_id = "KEY1";
    c.apple_private_key_pem = ec_key_.private_pem();
    c.apple_auth_url = "https://apple.example/authorize";
    // Both providers post to the same stub route, so one recorder serves Google and Apple tests
    // alike.
    c.apple_token_url = stub_.url("/token");
    c.apple_token_audience = "https://apple.example";
    return c;
  }
  void reply_with(int status, std::string body) {
    std::lock_guard lock(mu_);
    token_status_ = status;
    token_body_ = std::move(body);
  }
  // The browser returns with the code and the state it was sent.
  void browser_returns(std::string code, std::string state_suffix = "") {
    // A non-empty state_suffix makes the returned state differ from the one sent, which drives the
    // StateMismatch case.
    host_.redirect_query = [code, state_suffix](const std::string& url) {
      return "code=" + code + "&state=" + param(url, "state") + state_suffix;
    };
  }
  AuthResult<OAuthIdToken> run(auth::SignInState& state, OAuthProvider provider) {
    return run_browser_sign_in(state, app_, provider);
  }
  std::string outcome(const AuthResult<OAuthIdToken>& r) {
    // Serialises either the token or the error, so one string comparison covers success and
    // failure.
    return r ? to_json(r.value()).dump() : r.error().to_json().dump();
  }

  // Members initialise in declaration order, so bind_ must come before encoded_redirect_, which is
  // derived from it.
  std::string bind_ = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  std::string encoded_redirect_ = base::percent_encode("http://" + bind_ + "/oauth/callback");
  testing::EcTestKey ec_key_;
  testing::LoopbackServer stub_;
  std::mutex mu_;
  std::vector<std::string> forms_, content_types_;  // guarded by mu_
  int token_status_ = 200;
  std::string token_body_ = R"({"access_token":"at","id_token":"provider-id-token"})";
  BrowserHost host_;
  shell::TaskRuntime runtime_{2, 2};
  // Holds pointers to host_ and runtime_, which are declared above it and so outlive it.
  shell::AppHandle app_{&host_, &runtime_};
  testing::TempDir dir_;
  std::unique_ptr<app::AppState> state_;  // made once the stub has its port
};

TEST_F(BrowserSignInTest, GoogleFlowOpensTheUrlTakesTheRedirectAndExchangesTheCode) {
  browser_returns("the code");
  auto r = run(state_->sign_in, OAuthProvider::Google);
  EXPECT_EQ(outcome(r), R"({"idToken":"provider-id-token"})");

  ASSERT_EQ(host_.opened.size(), 1u);
  const std::string url = host_.opened[0];
  const std::string state = param(url, "state");
  const std::string challenge = param(url, "code_challenge");
  // 22 is the unpadded base64url length of 16 bytes.
  EXPECT_EQ(state.size(), 22u);
  // Pins the parameter order and encoding exactly; spaces in the client id and the scope become
  // %20.
  EXPECT_EQ(url, "https://accounts.example/auth?client_id=client%20id%2F1&redirect_uri=" + encoded_redirect_ +
                     "&response_type=code&scope=openid%20email%20profile&state=" + state +
                     "&code_challenge=" + challenge + "&code_challenge_method=S256&access_type=offline&prompt=consent");
  // get() blocks until the callback thread has the listener's page.
  EXPECT_NE(host_.redirects[0].get().find("You're signed in"), std::string::npos);

  ASSERT_EQ(forms_.size(), 1u);
  const std::string verifier = param(forms_[0], "code_verifier");
  // 43 is the unpadded base64url length of 32 bytes.
  EXPECT_EQ(verifier.size(), 43u);
  // S256 check: the challenge must equal base64url of the SHA-256 of the verifier sent at
  // exchange.
  EXPECT_EQ(challenge, base::base64url_encode(crypto::sha256(verifier)));
  // Form order is code, client_id, redirect_uri, grant_type, code_verifier, and the code's space
  // is sent as %20.
  EXPECT_EQ(forms_[0], "code=the%20code&client_id=client%20id%2F1&redirect_uri=" + encoded_redirect_ +
                           "&grant_type=authorization_code&code_verifier=" + verifier);
  EXPECT_EQ(content_types_[0], "application/x-www-form-urlencoded");
  EXPECT_EQ(host_.focus_calls, 1);
  // The cancel flag is cleared once the flow returns.
  EXPECT_FALSE(state_->sign_in.oauth_cancel.value);

  // With a client secret, it comes last.
  auto with_secret = config();
  with_secret.google_client_secret = "s&cret";
  testing::TempDir dir;
  // Needs its own app state because the secret comes from the config the state is built with.
  auto state2 = testing::make_app_state(dir, with_secret);
  ASSERT_TRUE(run(state2->sign_in, OAuthProvider::Google));
  // The secret's '&' is sent as %26, so it cannot split the form.
  EXPECT_TRUE(forms_[1].ends_with("&client_secret=s%26cret")) << forms_[1];
}

TEST_F(BrowserSignInTest, AppleFlowSendsTheHashedNonceAndASignedClientSecret) {
  browser_returns("apple-code");
  auto r = run(state_->sign_in, OAuthProvider::Apple);
  ASSERT_TRUE(r) << outcome(r);
  ASSERT_TRUE(r->raw_nonce);
  EXPECT_EQ(r->raw_nonce->size(), 43u);
  // Apple results carry the raw nonce beside the ID token in the JSON.
  EXPECT_EQ(outcome(r), R"({"idToken":"provider-id-token","rawNonce":")" + *r->raw_nonce + R"("})");

  const std::string url = host_.opened[0];
  EXPECT_TRUE(url.starts_with("https://apple.example/authorize?client_id=com.example.app&redirect_uri=" +
                              encoded_redirect_ + "&response_type=code&response_mode=query&scope=name%20email&state="));
  // The URL carries only the hex SHA-256 of the raw nonce; the raw value is returned to the
  // caller.
  EXPECT_TRUE(url.ends_with("&code_challenge_method=S256&nonce=" + base::to_hex(crypto::sha256(*r->raw_nonce))));

  const std::string form = forms_.at(0);
  // Unlike Google, the client_secret comes right after client_id.
  EXPECT_TRUE(form.starts_with("code=apple-code&client_id=com.example.app&client_secret=")) << form;
  const std::string secret = param(form, "client_secret");
  // The first and last dots split the compact JWT into header, claims and signature.
  auto dot1 = secret.find('.'), dot2 = secret.rfind('.');
  EXPECT_EQ(*base::base64url_decode(secret.substr(0, dot1)), R"({"typ":"JWT","alg":"ES256","kid":"KEY1"})");
  // ordered_json keeps the claim order as serialised, which the keys check depends on.
  auto claims = nlohmann::ordered_json::parse(*base::base64url_decode(secret.substr(dot1 + 1, dot2 - dot1 - 1)));
  std::vector<std::string> keys;
  for (auto& [k, v] : claims.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"iss", "iat", "exp", "aud", "sub"}));
  EXPECT_EQ(claims["iss"], "TEAM1");
  EXPECT_EQ(claims["aud"], "https://apple.example");
  EXPECT_EQ(claims["sub"], "com.example.app");
  // The signed secret lives 1200 seconds.
  EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 1200);
  std::string raw_sig = *base::base64url_decode(secret.substr(dot2 + 1));
  // The signature is the raw 64-byte r||s form of ES256, not DER.
  EXPECT_EQ(raw_sig.size(), 64u);
  // The signature covers the header and claims text, everything before the last dot.
  EXPECT_TRUE(ec_key_.verify_raw(secret.substr(0, dot2), raw_sig));
}

TEST_F(BrowserSignInTest, OneFlowAtATimeAndCancelFreesTheSlot) {
  // No redirect is set, so this flow opens the browser and then waits.
  auto waiting = std::async(std::launch::async, [&] { return run(state_->sign_in, OAuthProvider::Google); });
  auto give_up = std::chrono::steady_clock::now() + 5s;
  auto opened = [&] {
    // Taken under host_.mu because open_url appends to opened on the flow's thread.
    std::lock_guard lock(host_.mu);
    return !host_.opened.empty();
  };
  while (!opened() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(opened());

  // Refused before the configuration is looked at.
  EXPECT_EQ(outcome(run(state_->sign_in, OAuthProvider::Apple)), R"({"code":"AlreadyInProgress"})");

  // Cancelling returns no error, and the waiting flow ends with Cancelled.
  EXPECT_EQ(auth_cancel_oauth(state_->sign_in), std::nullopt);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(outcome(waiting.get()), R"({"code":"Cancelled"})");
  EXPECT_FALSE(state_->sign_in.oauth_cancel.value);
  // A cancel with no flow running is also accepted.
  EXPECT_EQ(auth_cancel_oauth(state_->sign_in), std::nullopt);
  // No callback arrived, so the main window was never focused.
  EXPECT_EQ(host_.focus_calls, 0);

  // The port is free again for the next flow.
  browser_returns("c");
  EXPECT_TRUE(run(state_->sign_in, OAuthProvider::Google));
}

TEST_F(BrowserSignInTest, EarlyRefusalsBindNothing) {
  // Holding the port turns any bind attempt into a visible PortBusy.
  auto held = start_oauth_listener(bind_, "unused");  // a bind would fail with PortBusy
  ASSERT_TRUE(held);
  auto no_google = config();
  no_google.google_client_id = "";
  auto no_apple_key = config();
  no_apple_key.apple_private_key_pem.reset();
  for (auto* c : {&no_google, &no_apple_key}) {
    testing::TempDir dir;
    auto state = testing::make_app_state(dir, *c);
    auto provider = c == &no_google ? OAuthProvider::Google : OAuthProvider::Apple;
    // NotConfigured rather than PortBusy shows the configuration is checked before binding.
    EXPECT_EQ(outcome(run(state->sign_in, provider)), R"({"code":"NotConfigured"})");
  }
  // With a complete config, the flow reaches the bind and reports the busy address.
  EXPECT_EQ(outcome(run(state_->sign_in, OAuthProvider::Google)),
            R"({"code":"PortBusy","message":{"bind":")" + bind_ + R"("}})");
  EXPECT_TRUE(host_.opened.empty());
}

TEST_F(BrowserSignInTest, StateMismatchAndBrowserFailure) {
  // The "x" appended to the echoed state forces a mismatch.
  browser_returns("c", "x");
  EXPECT_EQ(outcome(run(state_->sign_in, OAuthProvider::Google)), R"({"code":"StateMismatch"})");
  // The browser still gets the listener's page and the window is focused, but no code is
  // exchanged.
  EXPECT_NE(host_.redirects.at(0).get().find("You're signed in"), std::string::npos);
  EXPECT_EQ(host_.focus_calls, 1);
  EXPECT_TRUE(forms_.empty());

  host_.redirect_query.reset();
  host_.open_error = "no browser here";
  // The open failure is returned with its reason, and the listener is not left bound.
  EXPECT_EQ(outcome(run(state_->sign_in, OAuthProvider::Google)),
            R"({"code":"BrowserOpenFailed","message":{"reason":"no browser here"}})");
  EXPECT_FALSE(state_->sign_in.oauth_cancel.value);
  EXPECT_TRUE(start_oauth_listener(bind_, "unused"));  // the port was freed at once
}

TEST_F(BrowserSignInTest, TokenAnswersBecomeTheirErrors) {
  // Calls the exchange directly, then classifies its message as the flow would.
  PkceMaterial pkce = generate_pkce();
  const AuthConfig c = config();
  const std::string url = stub_.url("/token");
  struct Case {
    const char* name;
    int status;
    std::string body, want;
  };
  // The error member wins even with HTTP 200 and an id_token present; reason is error, a space and
  // the description, which leaves a trailing space when the description is absent.
  const Case cases[] = {
      {"error only", 200, R"({"error":"invalid_grant"})",
       R"({"code":"TokenExchangeFailed","message":{"reason":"Google token error: invalid_grant "}})"},
      {"error with description", 200, R"({"error":"bad","error_description":"no good","id_token":"t"})",
       R"({"code":"TokenExchangeFailed","message":{"reason":"Google token error: bad no good"}})"},
      {"status 400", 400, R"({"error":"invalid_grant"})",
       R"({"code":"TokenExchangeFailed","message":{"reason":"Google token exchange failed: HTTP status 400 for url ()" +
           url + R"x()"}})x"},
      {"no id token", 200, R"({"access_token":"a","id_token":null})",
       R"({"code":"ProviderError","message":{"description":"Google response missing id_token"}})"},
      {"second value", 200, R"({"id_token":"t"} {"id_token":"u"})", "Google token JSON failed: "},
      {"member twice", 200, R"({"id_token":"t","id_token":"u"})",
       R"({"code":"TokenExchangeFailed","message":{"reason":"Google token JSON failed: duplicate field `id_token`"}})"},
      {"wrong type", 200, R"({"id_token":5})", "Google token JSON failed: "},
  };
  // A want beginning with '{' is compared as classified JSON; otherwise it is a prefix of the raw
  // message, for parser texts not pinned here.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reply_with(k.status, k.body);
    auto r = exchange_google_code(c, c.oauth_redirect_uri, "code", pkce);
    ASSERT_FALSE(r);
    std::string got = classify_oauth_error(r.message()).to_json().dump();
    if (k.want.starts_with("{")) EXPECT_EQ(got, k.want);
    else EXPECT_TRUE(r.message().starts_with(k.want)) << r.message();
  }
}

TEST(OAuthErrors, ClassificationAndJsonShapes) {
  // The "not configured" phrase is matched regardless of case.
  EXPECT_EQ(classify_oauth_error("Google client is NOT CONFIGURED").to_json().dump(), R"({"code":"NotConfigured"})");
  EXPECT_EQ(classify_oauth_error("Apple private key PEM invalid: x").to_json().dump(),
            R"({"code":"TokenExchangeFailed","message":{"reason":"Apple private key PEM invalid: x"}})");
  EXPECT_EQ(AuthError::timeout().to_json().dump(), R"({"code":"Timeout"})");
  EXPECT_EQ(AuthError::port_busy("127.0.0.1:18742").to_json().dump(),
            R"({"code":"PortBusy","message":{"bind":"127.0.0.1:18742"}})");
  EXPECT_EQ(AuthError::network_error("oauth_cancel state lock poisoned").to_json().dump(),
            R"({"code":"NetworkError","message":{"reason":"oauth_cancel state lock poisoned"}})");
}

}  // namespace
}  // namespace lumvane::auth

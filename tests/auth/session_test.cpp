/*
 * Tests the signed-in session: access tokens issued on register, login and refresh, their checking
 * by require_auth and auth_restore_session, refresh token rotation and logout. Each test gets a
 * fresh app state in a temp folder. Its sign_in part carries the current session and config, and
 * its db part holds the stored users and refresh tokens. sign_up registers a user and so makes
 * that user the current session. token_for builds HS256 tokens with a chosen expiry, subject and
 * secret to reach each refusal, and counts read refresh_tokens directly to check what was stored
 * or revoked.
 */
#include "auth/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "auth/local_accounts.h"
#include "auth/refresh_token.h"
#include "auth/session_commands.h"
#include "base/base64.h"
#include "base/debug_log.h"
#include "support/app_state.h"

namespace lumvane::auth {
namespace {

using db::Connection;
using namespace std::chrono;

class SessionTest : public ::testing::Test {
 protected:
  // Throws on failure so a setup error stops the test with its message.
  AuthResponse sign_up(const std::string& email = "ann@example.com") {
    auto r = auth_register(state_->sign_in, {email, "secret", std::nullopt, std::nullopt});
    if (!r) throw std::runtime_error(r.message());
    return *r;
  }
  std::int64_t count(const std::string& sql) {
    return *with_conn(state_->db, [&](Connection& c) { return c.query_int64(sql); });
  }
  // The token's exp lies offset seconds from now: a negative offset gives a token already expired,
  // and another secret gives one whose signature fails.
  std::string token_for(std::int64_t sub_exp_offset_s, const std::string& sub = "1",
                        const std::string& secret = testing::test_auth_config().jwt_secret) {
    auto now = unix_seconds_now();
    return sign_hs256(secret, R"({"typ":"JWT","alg":"HS256"})",
                      R"({"sub":")" + sub + R"(","email":"x","exp":)" +
                          std::to_string(now + sub_exp_offset_s) + R"(,"iat":)" + std::to_string(now) + "}");
  }
  static std::int64_t unix_seconds_now() { return base::unix_seconds(base::utc_now()); }

  // dir_ is declared before state_ so the folder exists when the app state is made in it.
  testing::TempDir dir_;
  std::unique_ptr<app::AppState> state_ = testing::make_app_state(dir_);
};

TEST_F(SessionTest, AuthResponseKeepsItsKeyOrderAndMatchesTheToken) {
  AuthResponse r = sign_up();
  // ordered_json keeps the key order the response writes.
  nlohmann::ordered_json j = to_json(r);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"accessToken", "refreshToken", "expiresAt", "user"}));
  const std::string expires = j["expiresAt"];
  EXPECT_TRUE(expires.ends_with("+00:00"));
  // expiresAt names the same second as the token's exp.
  auto claims = decode_access_token(state_->sign_in.config.jwt_secret, r.access_token);
  ASSERT_TRUE(claims);
  // The first 19 characters are date and time to the second, so any fraction and the offset are
  // ignored; exp minus iat is 604800 seconds, seven days.
  EXPECT_EQ(base::format_rfc3339(base::UtcInstant(seconds(claims->exp))).substr(0, 19), expires.substr(0, 19));
  EXPECT_EQ(claims->exp - claims->iat, 7 * 86400);

  // Sign-up already set the current session, so require_auth succeeds without a login.
  auto me = require_auth(state_->sign_in);
  ASSERT_TRUE(me) << me.message();
  EXPECT_EQ(to_json(*me), j["user"]);

  // Only the digest is stored, with an RFC 3339 expiry 30 days out.
  auto row = with_conn(state_->db, [](Connection& c) {
    return c.query_row("SELECT token_hash, expires_at FROM refresh_tokens", {},
                       [](const db::Row& row) { return std::make_pair(row.text(0), row.text(1)); });
  });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->first, refresh_token_digest(r.refresh_token));
  EXPECT_EQ(r.refresh_token.size(), 64u);
  EXPECT_TRUE(row->second.ends_with("+00:00"));
  // The raw token text must not appear in the table.
  EXPECT_EQ(count("SELECT COUNT(*) FROM refresh_tokens WHERE token_hash = '" + r.refresh_token + "'"), 0);
}

TEST_F(SessionTest, RequireAuthEndsAtTheExpiryWithoutLeeway) {
  EXPECT_EQ(require_auth(state_->sign_in).message(), "Not authenticated");
  AuthResponse r = sign_up();
  const auto expiry = r.expires_at;
  // Valid one nanosecond before expiry and refused exactly at it.
  EXPECT_TRUE(require_auth(state_->sign_in, expiry - nanoseconds(1)));
  EXPECT_EQ(require_auth(state_->sign_in, expiry).message(), "Access token expired; refresh required");
  EXPECT_EQ(require_auth(state_->sign_in, expiry + seconds(30)).message(), "Access token expired; refresh required");

  // A session whose token no longer verifies (another secret signed it).
  AuthSession forged{1, "ann@example.com", "ann", std::nullopt, token_for(3600, "1", "other"),
                     base::utc_now() + hours(1)};
  ASSERT_TRUE(set_auth_session(state_->sign_in, forged));
  EXPECT_EQ(require_auth(state_->sign_in).message(), "Invalid or expired access token: InvalidSignature");
}

TEST_F(SessionTest, RestoreChecksTheTokenAndTheSubject) {
  AuthResponse r = sign_up();
  // The session is cleared first so the restore alone sets it; the whitespace around the token is
  // trimmed.
  ASSERT_TRUE(clear_auth_session(state_->sign_in));
  auto restored = auth_restore_session(state_->sign_in, "  " + r.access_token + "\n");
  ASSERT_TRUE(restored) << restored.message();
  EXPECT_EQ(restored->email, "ann@example.com");

  // 30 s past exp: restored, but the next signed-in call finds it expired.
  ASSERT_TRUE(auth_restore_session(state_->sign_in, token_for(-30)));
  EXPECT_EQ(require_auth(state_->sign_in).message(), "Access token expired; refresh required");
  EXPECT_EQ(count("SELECT COUNT(*) FROM refresh_tokens"), 1);

  struct Case {
    const char* name;
    std::string token, want;
  };
  // Worked refusals: 90 seconds past exp exceeds restore's leeway. An HS384 header is refused even
  // though the signature is HS256. A subject of letters, or of 2^63 (one past the i64 maximum), is
  // no valid id. -7 parses but matches no user.
  const Case cases[] = {
      {"90 s past exp", token_for(-90), "Invalid or expired access token: ExpiredSignature"},
      {"other secret", token_for(600, "1", "other"), "Invalid or expired access token: InvalidSignature"},
      {"HS384 header",
       sign_hs256(testing::test_auth_config().jwt_secret, R"({"typ":"JWT","alg":"HS384"})",
                  R"({"sub":"1","email":"","exp":9999999999,"iat":1})"),
       "Invalid or expired access token: InvalidAlgorithm"},
      {"letters", token_for(600, "abc"), "Invalid token subject"},
      {"beyond i64", token_for(600, "9223372036854775808"), "Invalid token subject"},
      {"minus seven", token_for(600, "-7"), "User not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth_restore_session(state_->sign_in, c.token).message(), c.want);
  }
  // A leading plus still parses as user 1.
  auto plus = auth_restore_session(state_->sign_in, token_for(600, "+1"));
  ASSERT_TRUE(plus) << plus.message();
  EXPECT_EQ(plus->id, 1);
}

TEST_F(SessionTest, RefreshTokensRotateAndWorkOnce) {
  AuthResponse first = sign_up();
  // Whitespace around the token is trimmed; a new token is issued and the used one stops working.
  auto second = auth_refresh(state_->sign_in, " " + first.refresh_token + "\r\n");
  ASSERT_TRUE(second) << second.message();
  EXPECT_NE(second->refresh_token, first.refresh_token);
  EXPECT_EQ(second->user.email, "ann@example.com");
  EXPECT_EQ(auth_refresh(state_->sign_in, first.refresh_token).message(), "Invalid or expired refresh token");
  EXPECT_EQ(auth_refresh(state_->sign_in, "never-issued").message(), "Invalid or expired refresh token");

  // Expired an hour ago, earlier today in UTC.
  ASSERT_TRUE(with_conn(state_->db, [&](Connection& c) {
    // Sets the stored expiry an hour before now in the same text format, so the token is refused
    // as expired rather than as unknown.
    return c.execute("UPDATE refresh_tokens SET expires_at = strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-1 hour') "
                     "WHERE token_hash = ?1",
                     {refresh_token_digest(second->refresh_token)});
  }));
  EXPECT_EQ(auth_refresh(state_->sign_in, second->refresh_token).message(), "Invalid or expired refresh token");
}

TEST_F(SessionTest, ConcurrentRefreshesOfOneTokenLetOnlyOneThrough) {
  AuthResponse r = sign_up();
  std::atomic<int> ok{0}, refused{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      auto out = auth_refresh(state_->sign_in, r.refresh_token);
      if (out) ++ok;
      else if (out.message() == kInvalidRefreshToken) ++refused;
    });
  }
  // Clearing the vector joins every jthread before the counts are read.
  threads.clear();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(refused, 5);
  // Only the token issued to the single winner stays unrevoked; the used one was revoked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM refresh_tokens WHERE revoked_at IS NULL"), 1);
}

TEST_F(SessionTest, LogoutRevokesEveryTokenAndClearsTheGalleryToken) {
  ASSERT_TRUE(auth_logout(state_->sign_in));  // nobody signed in: nothing changes
  AuthResponse earlier = sign_up();
  // Ann now holds two tokens; Bob's sign-up switches the session, so Ann logs in again, giving her
  // three tokens in all.
  auto later = auth_login(state_->sign_in, {"ann@example.com", "secret"});
  ASSERT_TRUE(later);
  sign_up("bob@example.com");  // Bob's token must survive Ann's logout
  ASSERT_TRUE(auth_login(state_->sign_in, {"ann@example.com", "secret"}));

  // The gallery token is trimmed, and a blank one is refused.
  EXPECT_EQ(set_gallery_id_token(state_->sign_in, " \t ").message(), "Gallery token is empty");
  ASSERT_TRUE(set_gallery_id_token(state_->sign_in, "  gallery-token "));
  EXPECT_EQ(state_->sign_in.gallery_id_token.value, "gallery-token");

  ASSERT_TRUE(auth_logout(state_->sign_in));
  EXPECT_EQ(require_auth(state_->sign_in).message(), "Not authenticated");
  EXPECT_EQ(state_->sign_in.gallery_id_token.value, std::nullopt);
  EXPECT_EQ(auth_refresh(state_->sign_in, earlier.refresh_token).message(), "Invalid or expired refresh token");
  EXPECT_EQ(auth_refresh(state_->sign_in, later->refresh_token).message(), "Invalid or expired refresh token");
  // Only Bob's token is left unrevoked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM refresh_tokens WHERE revoked_at IS NULL"), 1);
  // After logout, setting a gallery token needs a session again.
  EXPECT_EQ(set_gallery_id_token(state_->sign_in, "tok").message(), "Not authenticated");
}

TEST_F(SessionTest, ALogoutWhoseRevokeFailsStillSignsOutAndLogsIt) {
  const AuthResponse signed_up = sign_up();
  // The trigger makes every UPDATE of refresh_tokens fail, so the revoke step of logout fails.
  ASSERT_TRUE(with_conn(state_->db, [](Connection& c) {
    return c.execute_batch("CREATE TRIGGER no_revoke BEFORE UPDATE ON refresh_tokens "
                           "BEGIN SELECT RAISE(ABORT, 'revoke refused'); END;");
  }));
  base::clear_debug_logs();
  // Logout still succeeds and clears the session; the failure goes only to the debug log, with the
  // user id and the database message.
  ASSERT_TRUE(auth_logout(state_->sign_in));
  EXPECT_EQ(require_auth(state_->sign_in).message(), "Not authenticated");
  std::vector<std::string> lines;
  for (const auto& e : base::get_debug_logs()) lines.push_back(e.message);
  const std::string want = "[auth] logout: refresh tokens of user " + std::to_string(signed_up.user.id) +
                           " not revoked: sqlite: revoke refused";
  EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace lumvane::auth

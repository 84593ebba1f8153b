// The signed-in state: the one in-memory session, require_auth, and
// issue_session, where every kind of sign-in ends (a signed access token, a
// rotating refresh token stored as its digest, the session set, the answer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "auth/auth_config.h"
#include "auth/auth_session.h"
#include "auth/user_store.h"
#include "base/result.h"
#include "base/time_text.h"
#include "db/sqlite.h"

namespace lumvane::auth {

struct SignInState;

inline constexpr const char* kNotAuthenticated = "Not authenticated";
inline constexpr const char* kAccessTokenExpired = "Access token expired; refresh required";
inline constexpr const char* kAuthSessionLockPoisoned = "Auth session lock poisoned";
inline constexpr const char* kGalleryTokenLockPoisoned = "Gallery token lock poisoned";
inline constexpr const char* kInvalidRefreshToken = "Invalid or expired refresh token";
inline constexpr const char* kUserNotFound = "User not found";

// The user as the front-end sees it.
struct AuthUser {
  std::int64_t id = 0;
  std::string email;
  std::string display_name;
  std::optional<std::string> studio_name;
};

// {"id","email","displayName","studioName"}, in this order.
nlohmann::ordered_json to_json(const AuthUser& user);
AuthUser auth_user_of(const UserRecord& user);

// The answer of every sign-in.
struct AuthResponse {
  std::string access_token;
  std::string refresh_token;
  base::UtcInstant expires_at;
  AuthUser user;
};

// {"accessToken","refreshToken","expiresAt","user"}, in this order;
// expiresAt in RFC 3339 with the instant's full precision.
nlohmann::ordered_json to_json(const AuthResponse& response);

// The signed-in user, from memory only (no catalogue read). Fails with
// kNotAuthenticated, kAccessTokenExpired from the session's expiry on (no
// leeway), "Invalid or expired access token: ..." when the token does not
// verify, or kAuthSessionLockPoisoned. Thread-safe.
Result<AuthUser> require_auth(SignInState& state, base::UtcInstant now = base::utc_now());

// Replaces, clears or copies the session. Fail only on a poisoned lock.
Status set_auth_session(SignInState& state, AuthSession session);
Status clear_auth_session(SignInState& state);
Result<std::optional<AuthSession>> snapshot_auth_session(SignInState& state);

// A fresh access token and refresh token for `user`, the refresh token's
// digest stored in the catalogue.
struct SessionTokens {
  EncodedAccessToken access;
  std::string refresh_token;
};

// Runs inside the caller's hold of the connection (and transaction, if any).
// A signing failure comes back as a Message error with the signer's text.
db::DbResult<SessionTokens> mint_session_tokens(db::Connection& conn, const AuthConfig& config,
                                                const UserRecord& user);

// Sets the session from freshly minted tokens and shapes the answer.
Result<AuthResponse> start_session(SignInState& state, const UserRecord& user,
                                   SessionTokens tokens);

// Where every sign-in ends: mint_session_tokens under the shared
// connection, then start_session. Earlier refresh tokens of the user stay.
Result<AuthResponse> issue_session(SignInState& state, const UserRecord& user);

}  // namespace lumvane::auth

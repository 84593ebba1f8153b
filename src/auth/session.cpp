/*
 * Holds the single in-memory session in SignInState behind a poison lock and builds sign-in
 * answers. mint_session_tokens signs an access token and stores the refresh token's digest on the
 * caller's connection. start_session installs the session and shapes the AuthResponse, and
 * issue_session chains the two. require_auth reads only memory. The catalogue is written before
 * the session is set, and the session lock is never taken while the connection is held.
 */
#include "auth/session.h"

#include "auth/refresh_token.h"
#include "auth/refresh_token_store.h"
#include "auth/sign_in_state.h"
#include "base/json_optional.h"

namespace lumvane::auth {

using nlohmann::ordered_json;

nlohmann::ordered_json to_json(const AuthUser& user) {
  ordered_json j;
  j["id"] = user.id;
  j["email"] = user.email;
  j["displayName"] = user.display_name;
  // An empty studio name becomes JSON null.
  j["studioName"] = base::or_null(user.studio_name);
  return j;
}

AuthUser auth_user_of(const UserRecord& user) {
  return AuthUser{user.id, user.email, user.display_name, user.studio_name};
}

nlohmann::ordered_json to_json(const AuthResponse& response) {
  ordered_json j;
  j["accessToken"] = response.access_token;
  j["refreshToken"] = response.refresh_token;
  j["expiresAt"] = base::format_rfc3339(response.expires_at);
  j["user"] = to_json(response.user);
  return j;
}

// Checks run in order: lock, presence, stored expiry (expired from the very instant), then the
// signature.
Result<AuthUser> require_auth(SignInState& state, base::UtcInstant now) {
  // Held through the signature check: the session cannot change under it.
  base::PoisonGuard guard(state.session.mu);
  if (guard.poisoned()) return Error{kAuthSessionLockPoisoned};
  const auto& session = state.session.value;
  if (!session) return Error{kNotAuthenticated};
  if (now >= session->expires_at) return Error{kAccessTokenExpired};
  // A session within its expiry can still fail here, for example if the token no longer verifies
  // with the configured secret.
  auto claims = decode_access_token(state.config.jwt_secret, session->access_token, now);
  if (!claims) return claims.error();
  return AuthUser{session->user_id, session->email, session->display_name, session->studio_name};
}

Status set_auth_session(SignInState& state, AuthSession session) {
  base::PoisonGuard guard(state.session.mu);
  if (guard.poisoned()) return Error{kAuthSessionLockPoisoned};
  state.session.value = std::move(session);
  return Status::ok();
}

Status clear_auth_session(SignInState& state) {
  base::PoisonGuard guard(state.session.mu);
  if (guard.poisoned()) return Error{kAuthSessionLockPoisoned};
  state.session.value.reset();
  return Status::ok();
}

Result<std::optional<AuthSession>> snapshot_auth_session(SignInState& state) {
  base::PoisonGuard guard(state.session.mu);
  if (guard.poisoned()) return Error{kAuthSessionLockPoisoned};
  // Returns a copy, so callers use the session without holding the lock.
  return state.session.value;
}

db::DbResult<SessionTokens> mint_session_tokens(db::Connection& conn, const AuthConfig& config,
                                                const UserRecord& user) {
  auto access = encode_access_token(config.jwt_secret, user.id, user.email, config.access_token_days);
  if (!access) return db::DbError::message(access.message());
  std::string refresh;
  try {
    refresh = new_refresh_token();
  } catch (const std::exception& e) {
    // Thrown here it would poison the catalogue lock for every later caller.
    return db::DbError::message(e.what());
  }
  // 86400 seconds per day; for example, 30 days adds 2,592,000 seconds.
  auto refresh_expiry = base::utc_now() + std::chrono::seconds(config.refresh_token_days * 86400);
  // Only the digest reaches the catalogue; the raw token goes back to the caller alone.
  if (auto s = insert_refresh_token(conn, user.id, refresh_token_digest(refresh), refresh_expiry); !s)
    return s.error();
  return SessionTokens{std::move(access).value(), std::move(refresh)};
}

Result<AuthResponse> start_session(SignInState& state, const UserRecord& user,
                                   SessionTokens tokens) {
  AuthSession session{user.id,          user.email,           user.display_name,
                      user.studio_name, tokens.access.token, tokens.access.expires_at};
  if (auto s = set_auth_session(state, std::move(session)); !s) return s.error();
  return AuthResponse{std::move(tokens.access.token), std::move(tokens.refresh_token),
                      tokens.access.expires_at, auth_user_of(user)};
}

Result<AuthResponse> issue_session(SignInState& state, const UserRecord& user) {
  // The shared connection is held only while minting; the session lock is taken after it is
  // released.
  auto tokens = with_conn(state.db, [&](db::Connection& conn) {
    return mint_session_tokens(conn, state.config, user);
  });
  if (!tokens) return tokens.error().to_error();
  return start_session(state, user, std::move(tokens).value());
}

}  // namespace lumvane::auth

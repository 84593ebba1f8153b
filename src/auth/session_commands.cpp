/*
 * The session commands that build on session.cpp. auth_refresh finds, revokes and replaces a
 * refresh token inside one immediate transaction, then sets the session once the connection is
 * released. auth_restore_session rebuilds the session from a stored access token and the user's
 * current row. auth_logout revokes the user's refresh tokens, empties the gallery token, then the
 * session. set_gallery_id_token requires a signed-in user before storing.
 */
#include "auth/session_commands.h"

#include "auth/refresh_token.h"
#include "auth/refresh_token_store.h"
#include "auth/sign_in_state.h"
#include "base/debug_log.h"
#include "base/decimal_text.h"
#include "base/json_reader.h"
#include "base/unicode_trim.h"

namespace lumvane::auth {

using db::Connection;
using db::DbError;

RefreshRequest read_refresh_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "RefreshRequest", {"refreshToken"});
  return RefreshRequest{fields.text("refreshToken")};
}

Result<AuthResponse> auth_refresh(SignInState& state, std::string_view refresh_token) {
  // The token is trimmed before hashing, so white space copied around it still matches the stored
  // digest.
  const std::string digest = refresh_token_digest(base::trim_unicode_whitespace(refresh_token));
  struct Exchanged {
    UserRecord user;
    SessionTokens tokens;
  };
  auto exchanged = with_conn(state.db, [&](Connection& conn) {
    return db::in_transaction(
        conn, db::TransactionBehavior::Immediate, [&](Connection& c) -> db::DbResult<Exchanged> {
          auto live = find_refresh_token(c, digest);
          if (!live) return live.error();
          if (!*live) return DbError::message(kInvalidRefreshToken);
          auto revoked = revoke_refresh_token(c, (*live)->row_id);
          if (!revoked) return revoked.error();
          // A false here also means the row was revoked under this call, so it is treated like an
          // unknown token.
          if (!*revoked) return DbError::message(kInvalidRefreshToken);
          auto user = find_user_by_id(c, (*live)->user_id);
          if (!user) return user.error();
          if (!*user) return DbError::message(kUserNotFound);
          auto tokens = mint_session_tokens(c, state.config, **user);
          if (!tokens) return tokens.error();
          return Exchanged{std::move(**user), std::move(tokens).value()};
        });
  });
  if (!exchanged) return exchanged.error().to_error();
  // The session is set only after the transaction has returned and the connection is free.
  return start_session(state, exchanged->user, std::move(exchanged->tokens));
}

Result<AuthUser> auth_restore_session(SignInState& state, std::string_view access_token) {
  std::string token(base::trim_unicode_whitespace(access_token));
  auto claims = decode_access_token(state.config.jwt_secret, token);
  if (!claims) return claims.error();
  // The subject must be a decimal user id; anything else is kInvalidTokenSubject.
  auto user_id = base::parse_decimal_i64(claims->sub);
  if (!user_id) return Error{kInvalidTokenSubject};
  // Reads the current row, so the session carries the user's present email and names, not those in
  // the token.
  auto user = find_user_by_id(state.db, *user_id);
  if (!user) return user.error().to_error();
  if (!*user) return Error{kUserNotFound};
  // An "exp" beyond the clock's range makes a session that is expired at once.
  auto expires_at = base::instant_from_unix_seconds(claims->exp).value_or(base::utc_now());
  AuthSession session{(*user)->id,          (*user)->email, (*user)->display_name,
                      (*user)->studio_name, token,          expires_at};
  if (auto s = set_auth_session(state, std::move(session)); !s) return s.error();
  return auth_user_of(**user);
}

Status auth_logout(SignInState& state) {
  // With a poisoned session lock or no one signed in, revocation is skipped and logout continues.
  auto session = snapshot_auth_session(state);
  if (session && *session) {
    const std::int64_t user_id = (*session)->user_id;
    // Logout goes on (the session is cleared either way), but tokens left
    // live must be visible to whoever reads the log.
    auto revoked = with_conn(state.db, [&](Connection& conn) { return revoke_user_refresh_tokens(conn, user_id); });
    if (!revoked)
      base::push_debug_log("[auth] logout: refresh tokens of user " + std::to_string(user_id) +
                           " not revoked: " + revoked.error().text());
  }
  {
    base::PoisonGuard guard(state.gallery_id_token.mu);
    // A poisoned gallery lock is passed over, leaving the token in place. The lock is released
    // before the session lock is taken.
    if (!guard.poisoned()) state.gallery_id_token.value.reset();
  }
  // Only this result reaches the caller; revocation and gallery failures do not change it.
  return clear_auth_session(state);
}

Status set_gallery_id_token(SignInState& state, std::string_view token) {
  // require_auth takes and releases the session lock before the gallery lock is taken, so the two
  // never nest.
  auto user = require_auth(state);
  if (!user) return user.error();
  std::string_view trimmed = base::trim_unicode_whitespace(token);
  // A token of only white space is refused.
  if (trimmed.empty()) return Error{kGalleryTokenEmpty};
  base::PoisonGuard guard(state.gallery_id_token.mu);
  if (guard.poisoned()) return Error{kGalleryTokenLockPoisoned};
  state.gallery_id_token.value = std::string(trimmed);
  return Status::ok();
}

}  // namespace lumvane::auth

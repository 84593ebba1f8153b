#include "auth/session_commands.h"

#include "auth/refresh_token.h"
#include "auth/refresh_token_store.h"
#include "core/app_state.h"
#include "core/command_dispatch.h"
#include "core/decimal_text.h"
#include "core/json_reader.h"
#include "core/unicode_trim.h"

namespace lumvane::auth {

using core::CommandArgs;
using core::CommandReply;
using db::Connection;
using db::DbError;

std::any read_refresh_request(const nlohmann::json& v) {
  core::RecordFields fields(v, "RefreshRequest", {"refreshToken"});
  return RefreshRequest{fields.text("refreshToken")};
}

Result<AuthResponse> auth_refresh(core::AppState& state, std::string_view refresh_token) {
  const std::string digest = refresh_token_digest(core::trim_unicode_whitespace(refresh_token));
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
          if (!*revoked) return DbError::message(kInvalidRefreshToken);
          auto user = find_user_by_id(c, (*live)->user_id);
          if (!user) return user.error();
          if (!*user) return DbError::message(kUserNotFound);
          auto tokens = mint_session_tokens(c, state.auth_config, **user);
          if (!tokens) return tokens.error();
          return Exchanged{std::move(**user), std::move(tokens).value()};
        });
  });
  if (!exchanged) return exchanged.error().to_error();
  return start_session(state, exchanged->user, std::move(exchanged->tokens));
}

Result<AuthUser> auth_restore_session(core::AppState& state, std::string_view access_token) {
  std::string token(core::trim_unicode_whitespace(access_token));
  auto claims = decode_access_token(state.auth_config.jwt_secret, token);
  if (!claims) return claims.error();
  auto user_id = core::parse_decimal_i64(claims->sub);
  if (!user_id) return Error{kInvalidTokenSubject};
  auto user = find_user_by_id(state.db, *user_id);
  if (!user) return user.error().to_error();
  if (!*user) return Error{kUserNotFound};
  // An "exp" beyond the clock's range makes a session that is expired at once.
  auto expires_at = core::instant_from_unix_seconds(claims->exp).value_or(core::utc_now());
  AuthSession session{(*user)->id,          (*user)->email, (*user)->display_name,
                      (*user)->studio_name, token,          expires_at};
  if (auto s = set_auth_session(state, std::move(session)); !s) return s.error();
  return auth_user_of(**user);
}

Status auth_logout(core::AppState& state) {
  auto session = snapshot_auth_session(state);
  if (session && *session) {
    const std::int64_t user_id = (*session)->user_id;
    (void)with_conn(state.db, [&](Connection& conn) { return revoke_user_refresh_tokens(conn, user_id); });
  }
  {
    core::PoisonGuard guard(state.gallery_id_token.mu);
    if (!guard.poisoned()) state.gallery_id_token.value.reset();
  }
  return clear_auth_session(state);
}

Status set_gallery_id_token(core::AppState& state, std::string_view token) {
  auto user = require_auth(state);
  if (!user) return user.error();
  std::string_view trimmed = core::trim_unicode_whitespace(token);
  if (trimmed.empty()) return Error{kGalleryTokenEmpty};
  core::PoisonGuard guard(state.gallery_id_token.mu);
  if (guard.poisoned()) return Error{kGalleryTokenLockPoisoned};
  state.gallery_id_token.value = std::string(trimmed);
  return Status::ok();
}

CommandReply auth_refresh_command(const CommandArgs& args) {
  auto response = auth_refresh(args.state(), args.record<RefreshRequest>("request").refresh_token);
  if (!response) return response.error();
  return to_json(*response);
}

CommandReply auth_restore_session_command(const CommandArgs& args) {
  auto user = auth_restore_session(args.state(), args.text("accessToken"));
  if (!user) return user.error();
  return to_json(*user);
}

CommandReply auth_logout_command(const CommandArgs& args) { return auth_logout(args.state()); }

CommandReply auth_me_command(const CommandArgs& args) {
  auto user = require_auth(args.state());
  if (!user) return user.error();
  return to_json(*user);
}

CommandReply set_gallery_id_token_command(const CommandArgs& args) {
  return set_gallery_id_token(args.state(), args.text("token"));
}

}  // namespace lumvane::auth

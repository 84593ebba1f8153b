/*
 * Signs a user in with a verified ID token. auth_firebase_login requires a project id, verifies
 * the token through the key cache, normalizes its e-mail, resolves the user with upsert_oauth_user
 * and issues a session. upsert_oauth_user tries, inside one immediate transaction, the linked
 * identity, then the same subject under "firebase", then the account with this e-mail, and finally
 * a new user. Each of the last three is linked to the identity before it is returned.
 */
#include "auth/firebase_login.h"

#include "auth/local_accounts.h"
#include "auth/sign_in_state.h"
#include "base/json_reader.h"
#include "base/unicode_trim.h"

namespace lumvane::auth {

using db::Connection;
using db::DbResult;

FirebaseLoginRequest read_firebase_login_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "FirebaseLoginRequest", {"idToken"});
  return FirebaseLoginRequest{fields.text("idToken")};
}

// Only the prefix counts: "google.com" gives "google", "apple.com" gives "apple", and "password"
// or "unknown" give "firebase".
std::string provider_of(std::string_view sign_in_provider) {
  if (sign_in_provider.starts_with("google")) return "google";
  if (sign_in_provider.starts_with("apple")) return "apple";
  return "firebase";
}

namespace {

// A linking failure replaces the user with its error, so the enclosing transaction's lambda
// returns that error.
DbResult<UserRecord> link_and_return(Connection& conn, UserRecord user, std::string_view provider,
                                     std::string_view subject) {
  if (auto s = link_oauth_identity(conn, user.id, provider, subject); !s) return s.error();
  return user;
}

std::string new_user_display_name(std::string_view email, const std::optional<std::string>& name) {
  if (name) {
    std::string_view trimmed = base::trim_unicode_whitespace(*name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(email.substr(0, email.find('@')));
}

}  // namespace

DbResult<UserRecord> upsert_oauth_user(const db::SharedDb& db, std::string_view provider,
                                       std::string_view subject, std::string_view email,
                                       bool email_verified, const std::optional<std::string>& name) {
  return with_conn(db, [&](Connection& conn) {
    return db::in_transaction(
        conn, db::TransactionBehavior::Immediate, [&](Connection& c) -> DbResult<UserRecord> {
          auto linked = find_user_by_identity(c, provider, subject);
          if (!linked) return linked.error();
          if (*linked) return std::move(**linked);

          // For the provider "firebase", this lookup would repeat the first one, so it is skipped.
          if (provider != "firebase") {
            auto same_subject = find_user_by_identity(c, "firebase", subject);
            if (!same_subject) return same_subject.error();
            if (*same_subject) return link_and_return(c, std::move(**same_subject), provider, subject);
          }

          auto by_email = find_user_by_email(c, email);
          if (!by_email) return by_email.error();
          if (*by_email) {
            // An unverified address must not take over someone's account.
            if (!email_verified) return db::DbError::message(kUnverifiedEmailTaken);
            return link_and_return(c, std::move(**by_email), provider, subject);
          }

          auto created = insert_user(c, email, new_user_display_name(email, name), std::nullopt, std::nullopt);
          if (!created) return created.error();
          return link_and_return(c, std::move(created).value(), provider, subject);
        });
  });
}

Result<AuthResponse> auth_firebase_login(SignInState& state, std::string_view id_token,
                                         SigningKeyCache& cache) {
  const auto& project_id = state.config.firebase_project_id;
  if (!project_id || project_id->empty()) return Error{kFirebaseNotConfigured};
  auto token = verify_firebase_id_token(*project_id, id_token, state.config.firebase_jwks_url, cache);
  if (!token) return token.error();
  const std::string email = normalize_email(token->email);
  auto user = upsert_oauth_user(state.db, provider_of(token->sign_in_provider), token->sub, email,
                                token->email_verified, token->name);
  // Database errors are converted to the plain Error that this function returns.
  if (!user) return user.error().to_error();
  return issue_session(state, *user);
}

}  // namespace lumvane::auth

/*
 * Registers and signs in users with an e-mail and password, and reads the request records for
 * both. Both paths normalize the e-mail by trimming and lower-casing it. Registration validates
 * the e-mail and password length, hashes the password and stores the user. Login looks the user up
 * and checks the password against the stored hash. Each success ends in issue_session.
 */
#include "auth/local_accounts.h"

#include "auth/passwords.h"
#include "auth/sign_in_state.h"
#include "base/json_reader.h"
#include "base/unicode_case.h"
#include "base/unicode_trim.h"

namespace lumvane::auth {

namespace {

// The trimmed text when it is given and not blank.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = base::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

RegisterRequest read_register_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "RegisterRequest", {"email", "password", "displayName", "studioName"});
  return RegisterRequest{fields.text("email"), fields.text("password"),
                         fields.optional_text("displayName"), fields.optional_text("studioName")};
}

LoginRequest read_login_request(const nlohmann::json& v) {
  base::RecordFields fields(v, "LoginRequest", {"email", "password"});
  return LoginRequest{fields.text("email"), fields.text("password")};
}

std::string normalize_email(std::string_view email) {
  return base::to_lower_unicode(base::trim_unicode_whitespace(email));
}

Result<AuthResponse> auth_register(SignInState& state, const RegisterRequest& request) {
  const std::string email = normalize_email(request.email);
  // Validation checks only that the e-mail is non-empty after normalizing and contains an '@'.
  if (email.empty() || email.find('@') == std::string::npos) return Error{kValidEmailRequired};
  // The password is not trimmed, and its length is counted in code points, so a multi-byte
  // character counts once.
  if (base::count_code_points(request.password) < kMinPasswordChars) return Error{kPasswordTooShort};
  const std::string display_name =
      non_blank(request.display_name).value_or(email.substr(0, email.find('@')));
  const std::optional<std::string> studio_name = non_blank(request.studio_name);

  auto hash = hash_password(request.password);
  if (!hash) return hash.error();
  auto user = register_user(state.db, email, display_name, studio_name, *hash);
  if (!user) return user.error().to_error();
  return issue_session(state, *user);
}

Result<AuthResponse> auth_login(SignInState& state, const LoginRequest& request) {
  const std::string email = normalize_email(request.email);
  auto user = with_conn(state.db, [&](db::Connection& conn) { return find_user_by_email(conn, email); });
  if (!user) return user.error().to_error();
  // An unknown e-mail and a wrong password give the same kInvalidEmailOrPassword text.
  if (!*user) return Error{kInvalidEmailOrPassword};
  // An account without a stored hash cannot sign in by password and gets kAccountWithoutPassword
  // instead.
  if (!(*user)->password_hash) return Error{kAccountWithoutPassword};
  // The catalogue lock is released: Argon2 takes its time without blocking others.
  auto matches = verify_password(request.password, *(*user)->password_hash);
  if (!matches) return matches.error();
  if (!*matches) return Error{kInvalidEmailOrPassword};
  return issue_session(state, **user);
}

}  // namespace lumvane::auth

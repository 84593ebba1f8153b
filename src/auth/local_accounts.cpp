#include "auth/local_accounts.h"

#include "auth/passwords.h"
#include "core/app_state.h"
#include "core/command_dispatch.h"
#include "core/json_reader.h"
#include "core/unicode_case.h"
#include "core/unicode_trim.h"

namespace lumvane::auth {

namespace {

// The trimmed text when it is given and not blank.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = core::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::any read_register_request(const nlohmann::json& v) {
  core::RecordFields fields(v, "RegisterRequest", {"email", "password", "displayName", "studioName"});
  return RegisterRequest{fields.text("email"), fields.text("password"),
                         fields.optional_text("displayName"), fields.optional_text("studioName")};
}

std::any read_login_request(const nlohmann::json& v) {
  core::RecordFields fields(v, "LoginRequest", {"email", "password"});
  return LoginRequest{fields.text("email"), fields.text("password")};
}

std::string normalize_email(std::string_view email) {
  return core::to_lower_unicode(core::trim_unicode_whitespace(email));
}

Result<AuthResponse> auth_register(core::AppState& state, const RegisterRequest& request) {
  const std::string email = normalize_email(request.email);
  if (email.empty() || email.find('@') == std::string::npos) return Error{kValidEmailRequired};
  if (core::count_code_points(request.password) < kMinPasswordChars) return Error{kPasswordTooShort};
  const std::string display_name =
      non_blank(request.display_name).value_or(email.substr(0, email.find('@')));
  const std::optional<std::string> studio_name = non_blank(request.studio_name);

  auto hash = hash_password(request.password);
  if (!hash) return hash.error();
  auto user = register_user(state.db, email, display_name, studio_name, *hash);
  if (!user) return user.error().to_error();
  return issue_session(state, *user);
}

Result<AuthResponse> auth_login(core::AppState& state, const LoginRequest& request) {
  const std::string email = normalize_email(request.email);
  auto user = with_conn(state.db, [&](db::Connection& conn) { return find_user_by_email(conn, email); });
  if (!user) return user.error().to_error();
  if (!*user) return Error{kInvalidEmailOrPassword};
  if (!(*user)->password_hash) return Error{kAccountWithoutPassword};
  // The catalogue lock is released: Argon2 takes its time without blocking others.
  auto matches = verify_password(request.password, *(*user)->password_hash);
  if (!matches) return matches.error();
  if (!*matches) return Error{kInvalidEmailOrPassword};
  return issue_session(state, **user);
}

core::CommandReply auth_register_command(const core::CommandArgs& args) {
  auto response = auth_register(args.state(), args.record<RegisterRequest>("request"));
  if (!response) return response.error();
  return to_json(*response);
}

core::CommandReply auth_login_command(const core::CommandArgs& args) {
  auto response = auth_login(args.state(), args.record<LoginRequest>("request"));
  if (!response) return response.error();
  return to_json(*response);
}

}  // namespace lumvane::auth

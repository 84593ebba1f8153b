// Local accounts: registration and sign-in with e-mail and password.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/session.h"

namespace lumvane::core {
class CommandArgs;
class CommandReply;
}  // namespace lumvane::core

namespace lumvane::auth {

inline constexpr const char* kValidEmailRequired = "Valid email is required";
inline constexpr const char* kPasswordTooShort = "Password must be at least 6 characters";
inline constexpr const char* kInvalidEmailOrPassword = "Invalid email or password";
inline constexpr const char* kAccountWithoutPassword =
    "This account uses Google/Apple sign-in. Use social login or set a password.";

inline constexpr std::size_t kMinPasswordChars = 6;

struct RegisterRequest {
  std::string email;
  std::string password;
  std::optional<std::string> display_name;
  std::optional<std::string> studio_name;
};

struct LoginRequest {
  std::string email;
  std::string password;
};

// Objects, or arrays of the values in key order; throw the JSON reader's texts.
std::any read_register_request(const nlohmann::json& v);
std::any read_login_request(const nlohmann::json& v);

// Trimmed of Unicode white space, then lower-cased (full Unicode).
std::string normalize_email(std::string_view email);

// Validates, hashes the password outside every lock, creates the account and
// signs it in. Nothing is written before the checks pass.
Result<AuthResponse> auth_register(core::AppState& state, const RegisterRequest& request);

// Signs in with the unchanged password. A missing account and a wrong
// password give the same text.
Result<AuthResponse> auth_login(core::AppState& state, const LoginRequest& request);

// Command bodies: auth_register, auth_login.
core::CommandReply auth_register_command(const core::CommandArgs& args);
core::CommandReply auth_login_command(const core::CommandArgs& args);

}  // namespace lumvane::auth

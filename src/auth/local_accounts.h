// Local accounts: registration and sign-in with e-mail and password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/session.h"

namespace lumvane::auth {

struct SignInState;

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
RegisterRequest read_register_request(const nlohmann::json& v);
LoginRequest read_login_request(const nlohmann::json& v);

// Trimmed of Unicode white space, then lower-cased (full Unicode).
std::string normalize_email(std::string_view email);

// Validates, hashes the password outside every lock, creates the account and
// signs it in. Nothing is written before the checks pass.
Result<AuthResponse> auth_register(SignInState& state, const RegisterRequest& request);

// Signs in with the unchanged password. A missing account and a wrong
// password give the same text.
Result<AuthResponse> auth_login(SignInState& state, const LoginRequest& request);


}  // namespace lumvane::auth

// The sign-in configuration, read once from the environment at start-up, and
// the JWT secret file that keeps access tokens valid across starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/env_files.h"
#include "base/result.h"

namespace lumvane::auth {

inline constexpr const char* kDefaultOAuthRedirectUri = "http://127.0.0.1:18742/oauth/callback";
inline constexpr const char* kDefaultGoogleAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr const char* kDefaultGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr const char* kDefaultAppleAuthUrl = "https://appleid.apple.com/auth/authorize";
inline constexpr const char* kDefaultAppleTokenUrl = "https://appleid.apple.com/auth/token";
inline constexpr const char* kDefaultAppleTokenAudience = "https://appleid.apple.com";
inline constexpr const char* kDefaultFirebaseJwksUrl =
    "https://www.googleapis.com/service_accounts/v1/jwk/securetoken@system.gserviceaccount.com";

// Token lifetimes above this many days (100 years) are clamped, so adding
// them to the clock can never overflow.
inline constexpr std::int64_t kMaxTokenDays = 36500;

// Read-only after load_auth_config; every sign-in flow takes its settings here.
struct AuthConfig {
  std::string jwt_secret;  // never logged
  std::string oauth_redirect_uri;
  std::string oauth_callback_bind;  // host:port
  std::optional<std::string> firebase_project_id;
  std::optional<std::string> google_client_id;
  std::optional<std::string> google_client_secret;
  std::optional<std::string> apple_client_id;
  std::optional<std::string> apple_team_id;
  std::optional<std::string> apple_key_id;
  std::optional<std::string> apple_private_key_pem;
  std::string google_auth_url;
  std::string google_token_url;
  std::string apple_auth_url;
  std::string apple_token_url;
  std::string apple_token_audience;
  std::string firebase_jwks_url;  // the sign-in service's public signing keys
  std::int64_t access_token_days = 7;
  std::int64_t refresh_token_days = 30;
};

// Builds the configuration from the environment and makes sure a JWT secret
// exists in "auth_jwt_secret" of `app_data_dir`. Fails with the texts of a bad
// setting or of a secret file that cannot be read or written.
// REQUIRES: main has loaded the env files and the sealed credentials; this
// only reads the environment.
Result<AuthConfig> load_auth_config(const std::filesystem::path& app_data_dir);

using base::env_setting;

// A whole number of days of at least 1 from the variable, else `fallback`.
// Fails with "{key} must be an integer, got {value}" or "{key} must be >= 1".
// Values above kMaxTokenDays are clamped to it.
Result<std::int64_t> env_day_count(const char* name, std::int64_t fallback);

// The host:port a browser-redirect listener binds for `redirect_uri`: the
// URI's authority, which must name a port.
Result<std::string> callback_bind_from_redirect_uri(const std::string& redirect_uri);

// The JWT secret: LUMVANE_JWT_SECRET when set, else the trimmed content of the
// secret file, else 32 random bytes as 64 lower-case hex digits written to a
// fresh owner-only file.
Result<std::string> load_jwt_secret(const std::filesystem::path& app_data_dir);

}  // namespace lumvane::auth

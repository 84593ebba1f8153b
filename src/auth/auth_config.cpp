/*
 * Reads the sign-in settings from the environment and keeps a JWT secret that persists across
 * starts. load_auth_config loads the secret first. It then takes each setting from its variable,
 * falling back to a built-in URL or to the first set name in a list of aliases. It derives the
 * callback bind from the redirect URI when none is given and reads the two token lifetimes last.
 * Any failing step ends the load with that step's error.
 */
#include "auth/auth_config.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "base/decimal_text.h"
#include "base/env_files.h"
#include "base/file_io.h"
#include "base/hex.h"
#include "base/unicode_trim.h"
#include "base/utf8.h"

namespace lumvane::auth {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJwtSecretFile = "auth_jwt_secret";
constexpr std::size_t kJwtSecretBytes = 32;

// The first of `names` that has a value.
std::optional<std::string> first_setting(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // Names are tried in list order, so the LUMVANE_ name wins over the alias after it when both
    // are set.
    if (auto v = env_setting(name)) return v;
  }
  return std::nullopt;
}

std::string setting_or(const char* name, const char* fallback) {
  return env_setting(name).value_or(fallback);
}

std::string replace_escaped_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only the two characters backslash and n become a newline, so a one-line "A\nB" value turns
    // into two lines. A lone trailing backslash is copied as is.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::optional<std::string> load_apple_private_key() {
  // An inline key takes precedence over a key file path.
  if (auto inline_pem = first_setting({"LUMVANE_APPLE_PRIVATE_KEY_PEM", "LUMVANE_APPLE_PRIVATE_KEY"}))
    return replace_escaped_newlines(*inline_pem);
  if (auto path = env_setting("LUMVANE_APPLE_PRIVATE_KEY_PATH")) {
    // Unreadable: Apple sign-in reports the missing key when it runs.
    auto pem = base::read_utf8_file(*path);
    if (pem) return *pem;
  }
  return std::nullopt;
}

std::string random_hex_secret() {
  std::uint8_t bytes[kJwtSecretBytes];
  // A failed random draw yields an empty string, which load_jwt_secret reports as a failure. The
  // raw bytes are cleansed once the hex copy exists.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  std::string hex = base::to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  OPENSSL_cleanse(bytes, sizeof bytes);
  return hex;
}

}  // namespace

Result<std::int64_t> env_day_count(const char* name, std::int64_t fallback) {
  auto value = env_setting(name);
  // An unset variable returns the fallback without any range check. For a set value, "abc" fails
  // as not an integer, "0" fails the minimum and "50000" is clamped to 36500.
  if (!value) return fallback;
  auto days = base::parse_decimal_i64(*value);
  if (!days) return Error{std::string(name) + " must be an integer, got " + *value};
  if (*days < 1) return Error{std::string(name) + " must be >= 1"};
  return std::min(*days, kMaxTokenDays);
}

Result<std::string> callback_bind_from_redirect_uri(const std::string& redirect_uri) {
  std::string_view rest = redirect_uri;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return Error{"LUMVANE_OAUTH_REDIRECT_URI must start with http:// or https://: " + redirect_uri};
  }
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty()) return Error{"Invalid LUMVANE_OAUTH_REDIRECT_URI: " + redirect_uri};
  // A host without a colon is refused rather than given a default port.
  if (authority.find(':') == std::string_view::npos) {
    return Error{"LUMVANE_OAUTH_REDIRECT_URI must include an explicit port (got " + redirect_uri +
                 "). Or set LUMVANE_OAUTH_CALLBACK_BIND=host:port"};
  }
  return std::string(authority);
}

Result<std::string> load_jwt_secret(const fs::path& app_data_dir) {
  if (auto configured = env_setting("LUMVANE_JWT_SECRET")) return *configured;
  fs::path path = app_data_dir / kJwtSecretFile;
  std::error_code ec;
  (void)fs::status(path, ec);
  if (!ec) {
    auto content = base::read_utf8_file(path);
    if (!content) return content.error();
    std::string_view stored = base::trim_unicode_whitespace(*content);
    // An empty or all-whitespace file falls through and is replaced by a fresh secret.
    if (!stored.empty()) return std::string(stored);
  }
  std::string secret = random_hex_secret();
  if (secret.empty()) return Error{"secure random source failed"};
  fs::create_directories(app_data_dir, ec);
  if (ec) return base::io_error(ec.value());
  // The data folder is created before the write, which goes through write_private_file_atomically.
  if (auto s = base::write_private_file_atomically(path, secret); !s) return s.error();
  return secret;
}

Result<AuthConfig> load_auth_config(const fs::path& app_data_dir) {
  AuthConfig c;
  auto secret = load_jwt_secret(app_data_dir);
  if (!secret) return secret.error();
  c.jwt_secret = std::move(*secret);

  c.oauth_redirect_uri = setting_or("LUMVANE_OAUTH_REDIRECT_URI", kDefaultOAuthRedirectUri);
  // An explicit bind skips the derivation, so a redirect URI without a port is accepted only when
  // this variable is set.
  if (auto bind = env_setting("LUMVANE_OAUTH_CALLBACK_BIND")) {
    c.oauth_callback_bind = *bind;
  } else {
    auto derived = callback_bind_from_redirect_uri(c.oauth_redirect_uri);
    if (!derived) return derived.error();
    c.oauth_callback_bind = *derived;
  }

  c.firebase_project_id = first_setting({"LUMVANE_FIREBASE_PROJECT_ID", "VITE_FIREBASE_PROJECT_ID"});
  c.google_client_id = first_setting({"LUMVANE_GOOGLE_CLIENT_ID", "VITE_GOOGLE_CLIENT_ID_LOGIN"});
  c.google_client_secret = first_setting({"LUMVANE_GOOGLE_CLIENT_SECRET", "GOOGLE_CLIENT_SECRET"});
  c.apple_client_id = env_setting("LUMVANE_APPLE_CLIENT_ID");
  c.apple_team_id = env_setting("LUMVANE_APPLE_TEAM_ID");
  c.apple_key_id = env_setting("LUMVANE_APPLE_KEY_ID");
  c.apple_private_key_pem = load_apple_private_key();

  c.google_auth_url = setting_or("LUMVANE_GOOGLE_AUTH_URL", kDefaultGoogleAuthUrl);
  c.google_token_url = setting_or("LUMVANE_GOOGLE_TOKEN_URL", kDefaultGoogleTokenUrl);
  c.apple_auth_url = setting_or("LUMVANE_APPLE_AUTH_URL", kDefaultAppleAuthUrl);
  c.apple_token_url = setting_or("LUMVANE_APPLE_TOKEN_URL", kDefaultAppleTokenUrl);
  c.apple_token_audience = setting_or("LUMVANE_APPLE_TOKEN_AUD", kDefaultAppleTokenAudience);
  c.firebase_jwks_url = setting_or("LUMVANE_FIREBASE_JWKS_URL", kDefaultFirebaseJwksUrl);

  auto access = env_day_count("LUMVANE_ACCESS_TOKEN_DAYS", 7);
  if (!access) return access.error();
  c.access_token_days = *access;
  auto refresh = env_day_count("LUMVANE_REFRESH_TOKEN_DAYS", 30);
  if (!refresh) return refresh.error();
  c.refresh_token_days = *refresh;
  return c;
}

}  // namespace lumvane::auth

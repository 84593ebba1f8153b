// The provider side of the browser sign-ins: PKCE material, the authorize
// URLs, the code-for-token requests of Google and Apple, Apple's ES256
// client secret, and how an exchange failure maps to an AuthError.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "auth/auth_config.h"
#include "auth/auth_error.h"
#include "base/http_client.h"
#include "base/result.h"
#include "base/time_text.h"

namespace lumvane::auth {

struct PkceMaterial {
  std::string code_verifier;   // 32 random bytes, base64url (43 characters)
  std::string code_challenge;  // SHA-256 of the verifier's text, base64url
  std::string state;           // 16 random bytes, base64url (22 characters)
};

// `byte_count` secure random bytes, base64url without padding. Throws
// std::runtime_error when the random source fails.
std::string random_url_token(std::size_t byte_count);
PkceMaterial generate_pkce();

// SHA-256 of the raw nonce's text as 64 lower-case hex digits.
std::string hashed_nonce(std::string_view raw_nonce);

// The endpoint, "?", then the parameters in their fixed order.
std::string build_google_auth_url(std::string_view endpoint, std::string_view client_id,
                                  std::string_view redirect_uri, const PkceMaterial& pkce);
std::string build_apple_auth_url(std::string_view endpoint, std::string_view client_id,
                                 std::string_view redirect_uri, const PkceMaterial& pkce,
                                 std::string_view hashed_nonce);

// The token requests' time-outs.
inline constexpr base::HttpTimeouts kTokenRequestTimeouts{std::chrono::seconds(10),
                                                          std::chrono::seconds(30)};

// The ID token from the provider's token endpoint, or the failure text
// ("Google token exchange failed: ...", "... token body read failed: ...",
// "... token JSON failed: ...", "... token error: ...", "Google response
// missing id_token").
Result<std::string> exchange_google_code(const AuthConfig& config, std::string_view redirect_uri,
                                         std::string_view code, const PkceMaterial& pkce);
Result<std::string> exchange_apple_code(const AuthConfig& config, std::string_view redirect_uri,
                                        std::string_view code, const PkceMaterial& pkce);

// The ES256 JWT Apple takes as client secret: header {typ, alg, kid}, claims
// {iss, iat, exp = iat + 1200, aud, sub}. Fails with "Apple private key PEM
// invalid: ..." or "Apple client_secret JWT failed: ...".
Result<std::string> apple_client_secret(const AuthConfig& config,
                                        base::UtcInstant now = base::utc_now());

// NotConfigured, TokenExchangeFailed or ProviderError from the failure text.
AuthError classify_oauth_error(const std::string& failure);

}  // namespace lumvane::auth

// HS256 access tokens (compact JWS) for the signed-in session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time_text.h"

namespace lumvane::auth {

struct AccessClaims {
  std::string sub;
  std::string email;
  std::int64_t exp = 0;
  std::int64_t iat = 0;
};

struct EncodedAccessToken {
  std::string token;
  base::UtcInstant expires_at;
};

inline constexpr std::int64_t kAccessTokenLeewaySeconds = 60;

// Signs {"sub","email","exp","iat"} with header {"typ":"JWT","alg":"HS256"};
// exp = now + days * 86400 s. Fails with "JWT encode failed: ...".
Result<EncodedAccessToken> encode_access_token(std::string_view secret, std::int64_t user_id,
                                               std::string_view email, std::int64_t days,
                                               base::UtcInstant now = base::utc_now());

// Verifies the signature and expiry (60 s leeway). Fails with
// "Invalid or expired access token: ..." naming the first failed check.
Result<AccessClaims> decode_access_token(std::string_view secret, std::string_view token,
                                         base::UtcInstant now = base::utc_now());

// Signs an arbitrary header and payload (both serialised JSON) with HS256.
std::string sign_hs256(std::string_view secret, std::string_view header_json,
                       std::string_view payload_json);

}  // namespace lumvane::auth

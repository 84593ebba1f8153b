/*
 * Issues and checks HS256 compact tokens with OpenSSL's HMAC and nlohmann JSON.
 * encode_access_token builds the claims and hands them to sign_hs256, which joins the base64url
 * header and payload with a dot and appends the base64url MAC. decode_access_token splits the
 * three parts, checks the header's alg and recomputes the MAC over the received text. Only after
 * that does it read and type-check the claims and apply the expiry leeway.
 */
#include "auth/access_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "base/base64.h"

namespace lumvane::auth {

namespace {

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // For SHA-256 len comes back as 32; the raw MAC bytes are returned, not hex or base64.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &len);
  return std::string(reinterpret_cast<char*>(mac), len);
}

Error invalid(std::string_view why) {
  return Error{"Invalid or expired access token: " + std::string(why)};
}

}  // namespace

std::string sign_hs256(std::string_view secret, std::string_view header_json,
                       std::string_view payload_json) {
  std::string signing_input =
      base::base64url_encode(header_json) + "." + base::base64url_encode(payload_json);
  return signing_input + "." + base::base64url_encode(hmac_sha256(secret, signing_input));
}

Result<EncodedAccessToken> encode_access_token(std::string_view secret, std::int64_t user_id,
                                               std::string_view email, std::int64_t days,
                                               base::UtcInstant now) {
  // days = 7 adds 604800 s, so exp lies 604800 s after iat.
  auto expires = now + std::chrono::seconds(days * 86400);
  nlohmann::ordered_json claims = {{"sub", std::to_string(user_id)},
                                   {"email", std::string(email)},
                                   {"exp", base::unix_seconds(expires)},
                                   {"iat", base::unix_seconds(now)}};
  std::string payload;
  // dump throws on a string that is not valid UTF-8, such as a malformed email, and the throw
  // becomes an error result.
  try {
    payload = claims.dump();
  } catch (const std::exception& e) {
    return Error{std::string("JWT encode failed: ") + e.what()};
  }
  return EncodedAccessToken{sign_hs256(secret, R"({"typ":"JWT","alg":"HS256"})", payload), expires};
}

Result<AccessClaims> decode_access_token(std::string_view secret, std::string_view token,
                                         base::UtcInstant now) {
  // Exactly two dots are required. "a.b" has no second dot and "a.b.c.d" has a third, and both
  // fail as InvalidToken.
  auto dot1 = token.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
    return invalid("InvalidToken");
  auto header_raw = base::base64url_decode(token.substr(0, dot1));
  auto payload_raw = base::base64url_decode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto signature = base::base64url_decode(token.substr(dot2 + 1));
  if (!header_raw || !payload_raw || !signature) return invalid("InvalidToken");

  // Parsing without exceptions gives a discarded value for bad JSON, which then fails the
  // is_object check.
  auto header = nlohmann::json::parse(*header_raw, nullptr, false);
  if (!header.is_object() || !header.contains("alg") || !header["alg"].is_string())
    return invalid("InvalidToken");
  if (header["alg"] != "HS256") return invalid("InvalidAlgorithm");

  // The MAC is recomputed over the header and payload text exactly as received. CRYPTO_memcmp
  // takes the same time wherever the bytes differ, and it needs equal lengths, so the size check
  // comes first.
  std::string expected = hmac_sha256(secret, token.substr(0, dot2));
  if (expected.size() != signature->size() ||
      CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0)
    return invalid("InvalidSignature");

  auto payload = nlohmann::json::parse(*payload_raw, nullptr, false);
  if (!payload.is_object()) return invalid("Json: payload is not an object");
  AccessClaims c;
  for (const char* key : {"sub", "email", "exp", "iat"}) {
    if (!payload.contains(key)) return invalid(std::string("Json: missing field `") + key + "`");
  }
  const auto& sub = payload["sub"];
  const auto& email = payload["email"];
  const auto& exp = payload["exp"];
  const auto& iat = payload["iat"];
  if (!sub.is_string() || !email.is_string()) return invalid("Json: invalid type, expected a string");
  // An unsigned JSON number above INT64_MAX is rejected because get<std::int64_t> could not hold
  // it.
  bool exp_int = exp.is_number_integer() && !(exp.is_number_unsigned() && exp.get<std::uint64_t>() > INT64_MAX);
  bool iat_int = iat.is_number_integer() && !(iat.is_number_unsigned() && iat.get<std::uint64_t>() > INT64_MAX);
  if (!exp_int || !iat_int) return invalid("Json: invalid type, expected i64");
  c.sub = sub.get<std::string>();
  c.email = email.get<std::string>();
  c.exp = exp.get<std::int64_t>();
  c.iat = iat.get<std::int64_t>();
  // With now_s = 1000, an exp of 940 still passes and 939 fails.
  std::int64_t now_s = base::unix_seconds(now);
  // exp may lie at most the leeway in the past; compare without overflow.
  if (c.exp < now_s - kAccessTokenLeewaySeconds) return invalid("ExpiredSignature");
  return c;
}

}  // namespace lumvane::auth

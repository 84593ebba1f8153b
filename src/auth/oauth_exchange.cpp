/*
 * Prepares and completes the provider half of a browser sign-in. generate_pkce makes the verifier,
 * its S256 challenge and the state, which the build_*_auth_url functions put into the authorize
 * address. After the redirect, exchange_google_code or exchange_apple_code posts the code with the
 * same verifier through exchange_code, which turns every failure into a text led by the provider's
 * name; Apple's form also needs a freshly signed ES256 JWT from apple_client_secret.
 * classify_oauth_error maps those texts back to AuthError kinds by the phrases exchange_code
 * writes, so the two must change together.
 */
#include "auth/oauth_exchange.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "base/base64.h"
#include "base/env_files.h"
#include "base/hex.h"
#include "base/json_reader.h"
#include "base/percent_encoding.h"
#include "base/unicode_case.h"
#include "crypto/jws_signatures.h"
#include "base/utf8.h"

namespace lumvane::auth {

using nlohmann::json;

namespace {

// Lifetime of Apple's client-secret JWT in seconds, added to iat to give exp.
constexpr std::int64_t kAppleClientSecretSeconds = 1200;

using Param = std::pair<const char*, std::string_view>;

// name=value pairs joined by "&", values percent-encoded.
std::string encode_params(std::initializer_list<Param> params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out.push_back('&');
    out += name;
    out.push_back('=');
    out += base::percent_encode(value);
  }
  return out;
}

struct TokenResponse {
  std::optional<std::string> id_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

Result<TokenResponse> read_token_response(const std::string& body) {
  try {
    std::vector<base::DuplicateKey> duplicates;
    json doc = base::parse_json_noting_duplicates(body, duplicates);
    base::require_object(doc, "TokenResponse");
    // A repeated id_token, error or error_description reported with `object` unset fails the read
    // instead of letting one copy win; other duplicates pass.
    for (const auto& d : duplicates) {
      if (!d.object &&
          (d.key == "id_token" || d.key == "error" || d.key == "error_description"))
        return Error{"duplicate field `" + d.key + "`"};
    }
    return TokenResponse{base::read_optional_string_member(doc, "id_token"),
                         base::read_optional_string_member(doc, "error"),
                         base::read_optional_string_member(doc, "error_description")};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

// Posts the form and reads the ID token out of the answer; `provider` starts
// every failure text.
Result<std::string> exchange_code(const std::string& provider, const std::string& token_url,
                                  std::string form) {
  base::HttpRequest request;
  request.method = "POST";
  request.url = token_url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = std::move(form);
  request.timeouts = kTokenRequestTimeouts;
  // Checks run in a fixed order (transport, HTTP status, UTF-8, JSON, provider error, missing
  // token), each with its own phrase, which classify_oauth_error matches on.
  auto response = base::http_send(request);
  if (!response) return Error{provider + " token exchange failed: " + response.message()};
  if (response->status >= 400)
    return Error{provider + " token exchange failed: " +
                 base::http_status_error_text(response->status, token_url)};
  if (!base::is_valid_utf8(response->body))
    return Error{provider + " token body read failed: the body is not valid UTF-8"};
  auto answer = read_token_response(response->body);
  if (!answer) return Error{provider + " token JSON failed: " + answer.message()};
  // A provider error wins even when an id_token is present; the text is the error code, a space
  // and the description, e.g. "Google token error: invalid_grant Bad code".
  if (answer->error)
    return Error{provider + " token error: " + *answer->error + " " + answer->error_description.value_or("")};
  if (!answer->id_token) return Error{provider + " response missing id_token"};
  return *answer->id_token;
}

}  // namespace

std::string random_url_token(std::size_t byte_count) {
  std::string bytes(byte_count, '\0');
  // A failure throws rather than returning a token from an unfilled buffer.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byte_count)) != 1)
    throw std::runtime_error("secure random source failed");
  return base::base64url_encode(bytes);
}

PkceMaterial generate_pkce() {
  PkceMaterial p;
  p.code_verifier = random_url_token(32);
  // The challenge hashes the verifier's base64url text, not the raw bytes, matching the "S256"
  // method the authorize URLs declare.
  p.code_challenge = base::base64url_encode(crypto::sha256(p.code_verifier));
  p.state = random_url_token(16);
  return p;
}

std::string hashed_nonce(std::string_view raw_nonce) { return base::to_hex(crypto::sha256(raw_nonce)); }

std::string build_google_auth_url(std::string_view endpoint, std::string_view client_id,
                                  std::string_view redirect_uri, const PkceMaterial& pkce) {
  return std::string(endpoint) + "?" +
         encode_params({{"client_id", client_id},
                        {"redirect_uri", redirect_uri},
                        {"response_type", "code"},
                        {"scope", "openid email profile"},
                        {"state", pkce.state},
                        {"code_challenge", pkce.code_challenge},
                        {"code_challenge_method", "S256"},
                        {"access_type", "offline"},
                        {"prompt", "consent"}});
}

std::string build_apple_auth_url(std::string_view endpoint, std::string_view client_id,
                                 std::string_view redirect_uri, const PkceMaterial& pkce,
                                 std::string_view hashed_nonce) {
  // response_mode=query makes Apple return code and state in the query string, the only part
  // parse_oauth_callback reads.
  return std::string(endpoint) + "?" +
         encode_params({{"client_id", client_id},
                        {"redirect_uri", redirect_uri},
                        {"response_type", "code"},
                        {"response_mode", "query"},
                        {"scope", "name email"},
                        {"state", pkce.state},
                        {"code_challenge", pkce.code_challenge},
                        {"code_challenge_method", "S256"},
                        {"nonce", hashed_nonce}});
}

Result<std::string> exchange_google_code(const AuthConfig& config, std::string_view redirect_uri,
                                         std::string_view code, const PkceMaterial& pkce) {
  std::string form = encode_params({{"code", code},
                                    {"client_id", config.google_client_id.value_or("")},
                                    {"redirect_uri", redirect_uri},
                                    {"grant_type", "authorization_code"},
                                    {"code_verifier", pkce.code_verifier}});
  // The secret is sent only when configured and non-empty; otherwise the exchange relies on the
  // PKCE verifier alone.
  if (config.google_client_secret && !config.google_client_secret->empty())
    form += "&" + encode_params({{"client_secret", *config.google_client_secret}});
  return exchange_code("Google", config.google_token_url, std::move(form));
}

Result<std::string> exchange_apple_code(const AuthConfig& config, std::string_view redirect_uri,
                                        std::string_view code, const PkceMaterial& pkce) {
  // The JWT is built before the form, so a bad key or a signing failure returns without any
  // request being sent.
  auto secret = apple_client_secret(config);
  if (!secret) return secret.error();
  std::string form = encode_params({{"code", code},
                                    {"client_id", config.apple_client_id.value_or("")},
                                    {"client_secret", *secret},
                                    {"redirect_uri", redirect_uri},
                                    {"grant_type", "authorization_code"},
                                    {"code_verifier", pkce.code_verifier}});
  return exchange_code("Apple", config.apple_token_url, std::move(form));
}

Result<std::string> apple_client_secret(const AuthConfig& config, base::UtcInstant now) {
  auto key = crypto::Es256Key::from_pem(config.apple_private_key_pem.value_or(""));
  if (!key) return Error{"Apple private key PEM invalid: " + key.message()};
  const std::int64_t iat = base::unix_seconds(now);
  // ordered_json keeps the keys in the written order, so header and claims serialize exactly as
  // listed.
  nlohmann::ordered_json header = {
      {"typ", "JWT"}, {"alg", "ES256"}, {"kid", config.apple_key_id.value_or("")}};
  nlohmann::ordered_json claims = {{"iss", config.apple_team_id.value_or("")},
                                   {"iat", iat},
                                   {"exp", iat + kAppleClientSecretSeconds},
                                   {"aud", config.apple_token_audience},
                                   {"sub", config.apple_client_id.value_or("")}};
  std::string signing_input;
  try {
    // dump throws on strings that are not valid UTF-8, such as a malformed configured id; that
    // ends as a JWT failure text.
    signing_input = base::base64url_encode(header.dump()) + "." + base::base64url_encode(claims.dump());
  } catch (const std::exception& e) {
    return Error{std::string("Apple client_secret JWT failed: ") + e.what()};
  }
  auto signature = key->sign(signing_input);
  if (!signature) return Error{"Apple client_secret JWT failed: " + signature.message()};
  // Compact JWS form: encoded header, ".", encoded claims, ".", encoded signature.
  return signing_input + "." + base::base64url_encode(*signature);
}

AuthError classify_oauth_error(const std::string& failure) {
  // Matching is on ASCII lower case, so "token JSON failed" is found as "token json failed"; the
  // unchanged text goes into the error.
  const std::string lower = base::to_lower_ascii(failure);
  // Checked first, so it wins over any exchange phrase in the same text.
  if (lower.find("not configured") != std::string::npos) return AuthError::not_configured();
  for (const char* exchange : {"token exchange failed", "token body read failed", "token json failed", "token error"}) {
    if (lower.find(exchange) != std::string::npos) return AuthError::token_exchange_failed(failure);
  }
  if (lower.find("response missing id_token") != std::string::npos) return AuthError::provider_error(failure);
  // Texts matching none of the phrases are still treated as token-exchange failures.
  return AuthError::token_exchange_failed(failure);
}

}  // namespace lumvane::auth

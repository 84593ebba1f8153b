/*
 * Verifies the sign-in service's ID tokens. verify_firebase_id_token trims its inputs and splits
 * the token into three base64url parts. It checks the header for RS256 and a key id, gets that key
 * from a SigningKeyCache, checks the signature over the first two parts, and only then decodes the
 * payload and runs check_claims. The cache answers from its map while the set is younger than an
 * hour and holds the id; otherwise it fetches and replaces the whole set. The process keeps one
 * such cache in a function-local static, and each failure is a text naming the step that failed.
 */
#include "auth/firebase_id_token.h"

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/env_files.h"
#include "base/json_reader.h"
#include "base/unicode_trim.h"
#include "crypto/jws_signatures.h"
#include "base/utf8.h"

namespace lumvane::auth {

using nlohmann::json;

namespace {

// A set this old or older is not consulted, so the next lookup fetches it again.
constexpr auto kKeySetLifetime = std::chrono::seconds(3600);

struct TokenParts {
  std::string_view header, payload, signature, signing_input;
};

// Exactly two dots are required. "a.b.c" gives header a, payload b, signature c and signing input
// "a.b", while "a.b" or "a.b.c.d" yields nullopt. Empty parts are not rejected here.
std::optional<TokenParts> split_token(std::string_view token) {
  auto dot1 = token.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  auto dot2 = token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
    return std::nullopt;
  return TokenParts{token.substr(0, dot1), token.substr(dot1 + 1, dot2 - dot1 - 1),
                    token.substr(dot2 + 1), token.substr(0, dot2)};
}

// A base64url part parsed as one JSON object; the error names the failure.
Result<json> decode_json_part(std::string_view part) {
  // A part that is not base64url gives "InvalidToken". Bad JSON or a non-object gives "Json: "
  // followed by the reader's text.
  auto raw = base::base64url_decode(part);
  if (!raw) return Error{"InvalidToken"};
  try {
    json v = json::parse(*raw);
    if (!v.is_object()) base::throw_invalid_type(v, "a map");
    return v;
  } catch (const std::exception& e) {
    return Error{std::string("Json: ") + e.what()};
  }
}

// The body must be an object with a "keys" array whose entries are objects with string kid, n and
// e. Any bad entry makes the whole set an error. The less<> comparator lets lookups use a
// string_view kid.
Result<std::map<std::string, Jwk, std::less<>>> parse_key_set(const std::string& body) {
  try {
    json doc = json::parse(body);
    base::require_object(doc, "JwksResponse");
    const json& keys = base::required_member(doc, "keys");
    if (!keys.is_array()) base::throw_invalid_type(keys, "a sequence");
    std::map<std::string, Jwk, std::less<>> out;
    for (const json& k : keys) {
      base::require_object(k, "Jwk");
      Jwk jwk{base::read_string_member(k, "kid"), base::read_string_member(k, "n"),
              base::read_string_member(k, "e")};
      std::string kid = jwk.kid;
      out.insert_or_assign(std::move(kid), std::move(jwk));  // the later of two equal ids wins
    }
    return out;
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

// A required integer claim, as whole seconds.
Result<std::int64_t> seconds_claim(const json& claims, const char* key) {
  auto it = claims.find(key);
  // A missing or null claim gives MissingRequiredClaim naming the key. A present claim that is not
  // an integer gives the reader's error.
  if (it == claims.end() || it->is_null()) return Error{std::string("MissingRequiredClaim: ") + key};
  try {
    return base::read_i64(*it);
  } catch (const base::JsonReadError& e) {
    return Error{std::string("Json: ") + e.what()};
  }
}

// aud may be one string or an array. In an array, non-strings are skipped and a single match is
// enough.
bool audience_matches(const json& aud, std::string_view project_id) {
  if (aud.is_string()) return aud.get<std::string>() == project_id;
  if (aud.is_array()) {
    for (const json& a : aud)
      if (a.is_string() && a.get<std::string>() == project_id) return true;
  }
  return false;
}

// The checks after the signature, in order; the first failure's text.
Result<VerifiedIdToken> check_claims(const json& claims, std::string_view project_id,
                                     base::UtcInstant now) {
  const std::int64_t now_s = base::unix_seconds(now);
  auto exp = seconds_claim(claims, "exp");
  if (!exp) return exp.error();
  // With the 60 s leeway, exp = 1000 still passes at now = 1060 and fails at now = 1061.
  if (*exp < now_s - kIdTokenLeewaySeconds) return Error{"ExpiredSignature"};
  // The issuer must be exactly kFirebaseIssuerPrefix followed by the trimmed project id.
  auto iss = claims.find("iss");
  if (iss == claims.end() || !iss->is_string() ||
      iss->get<std::string>() != kFirebaseIssuerPrefix + std::string(project_id))
    return Error{"InvalidIssuer"};
  auto aud = claims.find("aud");
  if (aud == claims.end() || !audience_matches(*aud, project_id)) return Error{"InvalidAudience"};

  VerifiedIdToken t;
  try {
    t.sub = base::read_string_member(claims, "sub");
    std::optional<std::string> email = base::read_optional_string_member(claims, "email");
    t.name = base::read_optional_string_member(claims, "name");
    if (const json* verified = base::optional_member(claims, "email_verified"))
      t.email_verified = base::read_bool(*verified);
    // Defaults are set before reading: the provider is "unknown", and email_verified stays false
    // unless the claim is present.
    t.sign_in_provider = "unknown";
    if (const json* firebase = base::optional_member(claims, "firebase")) {
      base::require_object(*firebase, "FirebaseNested");
      if (auto provider = base::read_optional_string_member(*firebase, "sign_in_provider"))
        t.sign_in_provider = *provider;
    }
    t.email = email && !email->empty() ? *email : t.sub + kPlaceholderEmailSuffix;
    if (t.name && t.name->empty()) t.name.reset();
  } catch (const base::JsonReadError& e) {
    return Error{std::string("Json: ") + e.what()};
  }
  // What the sign-in service itself demands of its tokens.
  if (t.sub.empty()) return Error{"InvalidSubject: empty sub"};
  auto iat = seconds_claim(claims, "iat");
  if (!iat) return iat.error();
  // An iat of 1061 fails at now = 1000, while an iat of 1060 passes.
  if (*iat > now_s + kIdTokenLeewaySeconds) return Error{"ImmatureSignature: iat lies in the future"};
  return t;
}

}  // namespace

std::optional<Jwk> SigningKeyCache::cached(std::string_view kid) {
  std::lock_guard lock(mu_);
  // An unfilled set, an empty set, an expired set and an unknown kid all count as a miss.
  if (!filled_at_ || keys_.empty()) return std::nullopt;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *filled_at_);
  if (age >= kKeySetLifetime) return std::nullopt;
  auto it = keys_.find(kid);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

Result<Jwk> SigningKeyCache::key_for(std::string_view kid, const std::string& jwks_url,
                                     const base::HttpTimeouts& timeouts) {
  // On a miss, the fetch runs without holding mu_. The lock is taken only to install the new set.
  if (auto hit = cached(kid)) return *hit;

  base::HttpRequest request;
  request.url = jwks_url;
  request.timeouts = timeouts;
  auto response = base::http_send(request);
  if (!response) return Error{"Firebase JWKS fetch failed: " + response.message()};
  // A status of 400 or more, a body that is not UTF-8, or an unparsable set all return early and
  // leave the cached set as it was.
  if (response->status >= 400)
    return Error{"Firebase JWKS fetch failed: " + base::http_status_error_text(response->status, jwks_url)};
  if (!base::is_valid_utf8(response->body))
    return Error{"Firebase JWKS body read failed: the body is not valid UTF-8"};
  auto keys = parse_key_set(response->body);
  if (!keys) return Error{"Firebase JWKS JSON failed: " + keys.message()};

  std::lock_guard lock(mu_);
  // The whole set is replaced and its age reset even when the requested kid is absent. Since
  // cached misses on an unknown kid, each request for such a kid fetches again.
  keys_ = std::move(keys).value();
  filled_at_ = Clock::now();
  auto it = keys_.find(kid);
  if (it == keys_.end()) return Error{"Firebase JWKS has no key for kid=" + std::string(kid)};
  return it->second;
}

SigningKeyCache& process_signing_key_cache() {
  static SigningKeyCache cache;
  return cache;
}

Result<VerifiedIdToken> verify_firebase_id_token(std::string_view project_id, std::string_view token,
                                                 const std::string& jwks_url, SigningKeyCache& cache,
                                                 base::UtcInstant now) {
  // Both inputs are trimmed before the emptiness checks, so a value made only of white space
  // counts as not given.
  project_id = base::trim_unicode_whitespace(project_id);
  if (project_id.empty()) return Error{"LUMVANE_FIREBASE_PROJECT_ID is not configured"};
  token = base::trim_unicode_whitespace(token);
  if (token.empty()) return Error{"Firebase ID token is required"};

  auto parts = split_token(token);
  if (!parts) return Error{"Invalid Firebase token header: InvalidToken"};
  auto header = decode_json_part(parts->header);
  if (!header) return Error{"Invalid Firebase token header: " + header.message()};
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string())
    return Error{"Invalid Firebase token header: Json: missing field `alg`"};
  // Any alg other than RS256 is refused, named in the error, before any key is fetched.
  if (*alg != "RS256") return Error{"Unexpected Firebase token alg: " + alg->get<std::string>()};
  auto kid = header->find("kid");
  if (kid == header->end() || !kid->is_string()) return Error{"Firebase token missing kid"};

  auto key = cache.key_for(kid->get<std::string>(), jwks_url);
  if (!key) return key.error();
  auto n = base::base64url_decode(key->n);
  auto e = base::base64url_decode(key->e);
  // The key's modulus and exponent are decoded and checked as an RSA key before the token's own
  // signature is examined.
  if (!n || !e) return Error{"Firebase JWKS key invalid: modulus or exponent is not base64url"};
  if (auto built = crypto::check_rsa_public_key(*n, *e); !built)
    return Error{"Firebase JWKS key invalid: " + built.message()};

  auto fail = [](std::string_view why) {
    return Error{"Firebase token verification failed: " + std::string(why)};
  };
  auto signature = base::base64url_decode(parts->signature);
  if (!signature) return fail("InvalidToken");
  // An error from verify_rs256 and a false answer both stop here, so the claims are decoded only
  // from a payload whose signature checked out.
  auto valid = crypto::verify_rs256(*n, *e, parts->signing_input, *signature);
  if (!valid) return fail(valid.message());
  if (!*valid) return fail("InvalidSignature");
  auto claims = decode_json_part(parts->payload);
  if (!claims) return fail(claims.message());
  auto verified = check_claims(*claims, project_id, now);
  if (!verified) return fail(verified.message());
  return verified;
}

}  // namespace lumvane::auth

// Verifying ID tokens of the sign-in service (Firebase): RS256 against its
// published public keys, which are fetched on demand and kept for an hour.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/result.h"
#include "base/time_text.h"

namespace lumvane::auth {

inline constexpr const char* kFirebaseIssuerPrefix = "https://securetoken.google.com/";
// Accounts whose token names no e-mail get sub + this suffix, a constant
// address that can never receive mail.
inline constexpr const char* kPlaceholderEmailSuffix = "@noreply.firebase.local";
inline constexpr std::int64_t kIdTokenLeewaySeconds = 60;

// One public key of the key set, its modulus and exponent in base64url.
struct Jwk {
  std::string kid;
  std::string n;
  std::string e;
};

// The claims of a verified token, as the sign-in uses them.
struct VerifiedIdToken {
  std::string sub;
  std::string email;             // the placeholder when the token has none
  std::string sign_in_provider;  // "unknown" when the token has none
  std::optional<std::string> name;
  bool email_verified = false;
};

// The key set of one endpoint, refreshed when older than an hour or when it
// lacks a requested key id. Thread-safe; the lock is never held during a fetch,
// so two misses at once may both fetch and the later fill wins.
class SigningKeyCache {
 public:
  using Clock = std::chrono::steady_clock;

  SigningKeyCache() = default;
  SigningKeyCache(const SigningKeyCache&) = delete;
  SigningKeyCache& operator=(const SigningKeyCache&) = delete;

  // The key with this id, from the cache or after one fetch of `jwks_url`.
  // Fails with "Firebase JWKS fetch failed: ...", "... body read failed: ...",
  // "... JSON failed: ..." or "Firebase JWKS has no key for kid={kid}".
  Result<Jwk> key_for(std::string_view kid, const std::string& jwks_url,
                      const base::HttpTimeouts& timeouts = {});

 private:
  std::optional<Jwk> cached(std::string_view kid);

  std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, Jwk, std::less<>> keys_;
  std::optional<Clock::time_point> filled_at_;
};

// The one cache the program uses.
SigningKeyCache& process_signing_key_cache();

// Verifies an ID token for the project: header (RS256 with a key id), the
// signature under the service's key, expiry (60 s leeway), audience, issuer,
// a non-empty subject and an issue time not in the future (same leeway).
// Surrounding white space of both arguments is ignored. Fails with the texts
// that name the first failed check.
Result<VerifiedIdToken> verify_firebase_id_token(std::string_view project_id, std::string_view token,
                                                 const std::string& jwks_url, SigningKeyCache& cache,
                                                 base::UtcInstant now = base::utc_now());

}  // namespace lumvane::auth

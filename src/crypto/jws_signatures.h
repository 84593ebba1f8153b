// The asymmetric JWS signatures the sign-ins use: RS256 verification against
// an RSA public key given as modulus and exponent, and ES256 signing with a
// P-256 key in PEM, in JWS's raw 64-byte form. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

struct evp_pkey_st;

namespace lumvane::crypto {

// True when `signature` is an RS256 signature of `signing_input` under the
// key (big-endian modulus and exponent bytes, as JWK carries them after
// base64url decoding). Fails only when no RSA key can be built from them.
Result<bool> verify_rs256(std::string_view modulus, std::string_view exponent,
                          std::string_view signing_input, std::string_view signature);

// Whether an RSA public key can be built from the modulus and exponent bytes;
// the error is OpenSSL's text.
Status check_rsa_public_key(std::string_view modulus, std::string_view exponent);

// A P-256 private key for ES256 signatures.
class Es256Key {
 public:
  // Fails with OpenSSL's text, or when the PEM's key is not EC P-256.
  static Result<Es256Key> from_pem(std::string_view pem);

  // The signature of `signing_input`: r then s, 32 bytes each, as JWS wants.
  Result<std::string> sign(std::string_view signing_input) const;

 private:
  struct KeyFree {
    void operator()(evp_pkey_st* key) const;
  };
  explicit Es256Key(evp_pkey_st* key) : key_(key) {}
  std::unique_ptr<evp_pkey_st, KeyFree> key_;
};

// SHA-256 of the bytes.
std::string sha256(std::string_view bytes);

}  // namespace lumvane::crypto

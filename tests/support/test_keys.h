// Keys made at test time with OpenSSL: an RSA key that signs RS256 tokens and
// publishes itself as a JWK, and an EC P-256 key in PEM for ES256.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/base64.h"

namespace lumvane::testing {

// Lets `PkeyPtr` free the keys that `EVP_RSA_gen` and `EVP_EC_gen` return.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Returns the named parameter as big-endian bytes of minimal length, which is the form JWK `n` and
// `e` take. An exponent of 65537, for example, comes out as the three bytes 01 00 01.
inline std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("no key parameter");
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

// The first `EVP_DigestSign` call passes a null buffer and only asks for the largest signature
// size. The second call signs for real and may write fewer bytes, so `sig` is then cut down to
// `len`.
inline std::string digest_sign(EVP_PKEY* key, const std::string& input) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  size_t len = 0;
  if (EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) != 1)
    throw std::runtime_error("sign init failed");
  std::string sig(len, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
    throw std::runtime_error("sign failed");
  sig.resize(len);
  return sig;
}

class RsaTestKey {
 public:
  // Generates a fresh 2048-bit key for each object and throws when generation returns null.
  RsaTestKey() : key_(EVP_RSA_gen(2048)) {
    if (!key_) throw std::runtime_error("RSA key generation failed");
  }

  // {"kid","kty","alg","use","n","e"} as a key set publishes it.
  nlohmann::json jwk(const std::string& kid) const {
    // Both numbers are base64url-encoded from their minimal big-endian bytes.
    return {{"kid", kid},
            {"kty", "RSA"},
            {"alg", "RS256"},
            {"use", "sig"},
            {"n", base::base64url_encode(bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N))},
            {"e", base::base64url_encode(bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_E))}};
  }

  // A compact JWS of the header and claims, signed RS256.
  std::string sign(const nlohmann::json& header, const nlohmann::json& claims) const {
    // The signature covers exactly the encoded `header.claims` text. `nlohmann::json` keeps object
    // keys sorted, so equal inputs always give the same text.
    std::string input = base::base64url_encode(header.dump()) + "." + base::base64url_encode(claims.dump());
    return input + "." + base::base64url_encode(digest_sign(key_.get(), input));
  }

 private:
  PkeyPtr key_;
};

class EcTestKey {
 public:
  // P-256 is the curve that ES256 requires.
  EcTestKey() : key_(EVP_EC_gen("P-256")) {
    if (!key_) throw std::runtime_error("EC key generation failed");
  }

  // With no cipher passed, the key is written to an in-memory buffer as an unencrypted PEM private
  // key.
  std::string private_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
  }

  // Verifies a JWS-style raw r||s signature of `input`.
  bool verify_raw(const std::string& input, const std::string& raw) const {
    // An ES256 signature in JWS form is a 32-byte r followed by a 32-byte s, so any other length
    // is rejected.
    if (raw.size() != 64) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // `ECDSA_SIG_set0` takes ownership of both numbers, and `ECDSA_SIG_free` releases them.
    ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // OpenSSL verifies DER-encoded signatures, so r||s is re-encoded first. `i2d_ECDSA_SIG`
    // allocates `der`, which `OPENSSL_free` releases after the check.
    int der_len = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool ok = EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
              EVP_DigestVerify(md.get(), der, static_cast<size_t>(der_len),
                               reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    OPENSSL_free(der);
    return ok;
  }

 private:
  PkeyPtr key_;
};

}  // namespace lumvane::testing

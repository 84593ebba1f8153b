/*
 * Verifies RS256 signatures and makes ES256 signatures through OpenSSL's EVP interfaces. Every
 * OpenSSL object is held by a unique_ptr whose deleter is its matching free function, so each
 * early return releases what was built so far. Failures carry OpenSSL's queued error text from
 * openssl_error, which also empties the queue. verify_rs256 and check_rsa_public_key both build
 * their key with rsa_public_key. An Es256Key comes only from from_pem, and its sign turns
 * OpenSSL's DER signature into the fixed 64-byte r then s form.
 */
#include "crypto/jws_signatures.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <memory>

namespace lumvane::crypto {

namespace {

// Turns a free function into a stateless deleter type, so each pointer alias below holds only the
// pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// The same bytes seen as unsigned char for OpenSSL's signatures; nothing is copied.
const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// OpenSSL's queued error as text, the queue emptied; `fallback` when none.
std::string openssl_error(const char* fallback) {
  // ERR_get_error takes the earliest queued code, and clearing drops any later ones so that a
  // later call does not report them as its own.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// The key is built from OSSL_PARAM values and imported with EVP_PKEY_fromdata; both inputs are
// big-endian bytes.
Result<PkeyPtr> rsa_public_key(std::string_view modulus, std::string_view exponent) {
  // Empty input is refused before any OpenSSL call is made.
  if (modulus.empty() || exponent.empty()) return Error{"empty RSA modulus or exponent"};
  BnPtr n(BN_bin2bn(bytes_of(modulus), static_cast<int>(modulus.size()), nullptr));
  BnPtr e(BN_bin2bn(bytes_of(exponent), static_cast<int>(exponent.size()), nullptr));
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  // The short-circuit stops at the first null or failed push, and all of these cases give one
  // error.
  if (!n || !e || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    return Error{openssl_error("could not build RSA key parameters")};
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  // The EVP_PKEY_PUBLIC_KEY selection asks only for public parts, so n and e are all the key
  // needs.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return Error{openssl_error("could not build RSA public key")};
  // Ownership of the new key passes to the returned pointer.
  return PkeyPtr(raw);
}

}  // namespace

// A key that cannot be built is an Error; a signature that does not match is a plain false.
Result<bool> verify_rs256(std::string_view modulus, std::string_view exponent,
                          std::string_view signing_input, std::string_view signature) {
  auto key = rsa_public_key(modulus, exponent);
  if (!key) return key.error();
  MdCtxPtr md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1)
    return Error{openssl_error("could not start RS256 verification")};
  // EVP_DigestVerify gives 1 on a match; 0 and negative results both come out as false.
  int rc = EVP_DigestVerify(md.get(), bytes_of(signature), signature.size(), bytes_of(signing_input),
                            signing_input.size());
  ERR_clear_error();  // a mismatch queues an error we do not report
  return rc == 1;
}

// Builds the key only to see whether it can be built, then drops it.
Status check_rsa_public_key(std::string_view modulus, std::string_view exponent) {
  auto key = rsa_public_key(modulus, exponent);
  if (!key) return key.error();
  return Status::ok();
}

// Defined here, where EVP_PKEY_free is visible, because the header only forward-declares
// evp_pkey_st.
void Es256Key::KeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

// The memory BIO reads the caller's bytes in place, so it must not outlive `pem`; it is freed on
// return.
Result<Es256Key> Es256Key::from_pem(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Error{openssl_error("could not read the key")};
  // Any key type can come back here, so its type and curve are checked next.
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return Error{openssl_error("no private key in PEM")};
  // A group name that does not fit in 64 bytes makes the parameter query fail, and the key is
  // refused.
  char group[64] = {};
  size_t group_len = 0;
  // The key is refused when it is not EC, when it has no group name, or when the group is not
  // prime256v1 (P-256). Clearing the queue drops whatever the failed query left behind.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
      EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                     &group_len) != 1 ||
      std::string_view(group, group_len) != SN_X9_62_prime256v1) {
    ERR_clear_error();
    return Error{"the key is not an EC P-256 private key"};
  }
  // release() hands the key to the Es256Key's own pointer.
  return Es256Key(key.release());
}

Result<std::string> Es256Key::sign(std::string_view signing_input) const {
  MdCtxPtr md(EVP_MD_CTX_new());
  size_t der_len = 0;
  // The first EVP_DigestSign has no output buffer, so it only sets der_len to the largest DER
  // size.
  if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &der_len, bytes_of(signing_input), signing_input.size()) != 1)
    return Error{openssl_error("could not start ES256 signing")};
  // The buffer has the largest size; the second call sets der_len to the bytes it actually wrote,
  // and the parse below reads only those.
  std::string der(der_len, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(der.data()), &der_len,
                     bytes_of(signing_input), signing_input.size()) != 1)
    return Error{openssl_error("ES256 signing failed")};

  // OpenSSL writes DER (SEQUENCE of r and s); JWS wants r || s, fixed width.
  const unsigned char* p = bytes_of(der);
  // d2i_ECDSA_SIG reads der_len bytes from p and moves p forward.
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len)));
  if (!sig) return Error{openssl_error("could not read the ECDSA signature")};
  // BN_bn2binpad pads each value on the left to 32 bytes, so an r of 31 bytes gets one leading
  // zero. A value that does not fit does not return 32 and is refused.
  std::string raw(64, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + 32, 32) != 32)
    return Error{"ECDSA signature component too long"};
  return raw;
}

// The result is the 32 raw digest bytes, not hex.
std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), len);
}

}  // namespace lumvane::crypto

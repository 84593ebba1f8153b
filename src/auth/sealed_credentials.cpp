/*
 * Decrypts the auth settings carried in the build and exports the allowed ones into the
 * environment. load_sealed_auth_env assembles the wrap key and calls open_sealed_blob. That checks
 * the envelope's logical name and cipher before decrypting. The key is wiped, the plaintext is
 * checked as UTF-8, and apply_sealed_auth_env sets listed keys that are absent. The plaintext is
 * wiped at the end on every path that produced it.
 */
#include "auth/sealed_credentials.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <string>

#include "auth/baked_auth_env.h"
#include "base/debug_log.h"
#include "base/env_files.h"
#include "crypto/envelope.h"
#include "crypto/sealed_env_text.h"
#include "base/utf8.h"

namespace lumvane::auth {

namespace {

// The logical name the envelope header must carry.
constexpr const char* kSealedName = "auth_env";

// Only these come from the sealed settings; Apple's and the JWT secret never do.
constexpr std::string_view kSealedKeys[] = {
    "LUMVANE_GOOGLE_CLIENT_ID",    "LUMVANE_GOOGLE_CLIENT_SECRET", "LUMVANE_FIREBASE_PROJECT_ID",
    "VITE_GOOGLE_CLIENT_ID_LOGIN", "VITE_FIREBASE_PROJECT_ID",     "GOOGLE_CLIENT_SECRET",
};

bool is_sealed_key(std::string_view key) {
  for (std::string_view k : kSealedKeys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

Result<crypto::Bytes> open_sealed_blob(const crypto::WrapKey& key, std::span<const std::uint8_t> blob,
                                       std::string_view expected_name) {
  // An empty blob is rejected before the header parser sees it.
  if (blob.empty()) return Error{"empty sealed blob"};
  auto header = crypto::parse_envelope_header(blob);
  if (!header) return header.error();
  // The name is checked before decrypting, so an envelope sealed for another purpose is never
  // opened here.
  if (header->logical_name != expected_name) {
    return Error{"sealed logical name mismatch: got " + header->logical_name + ", expected " +
                 std::string(expected_name)};
  }
  auto cipher = crypto::find_cipher(header->alg_id);
  if (!cipher) return Error{"unknown envelope cipher alg_id " + std::to_string(header->alg_id)};
  return crypto::decrypt_bytes(*cipher, key, blob);
}

void apply_sealed_auth_env(std::string_view plaintext) {
  for (auto& [name, value] : crypto::parse_env_lines(plaintext)) {
    // Both the getenv test and overwrite=0 leave an existing variable alone, even one set to an
    // empty value.
    if (is_sealed_key(name) && std::getenv(name.c_str()) == nullptr) ::setenv(name.c_str(), value.c_str(), 0);
    // Every parsed value is wiped up to its capacity, including values not exported.
    OPENSSL_cleanse(value.data(), value.capacity());
  }
}

void load_sealed_auth_env() {
  crypto::WrapKey key = assemble_baked_wrap_key();
  auto plain = open_sealed_blob(key, baked_sealed_auth_env(), kSealedName);
  // The key is wiped before the result is checked, so it is cleared on success and on failure.
  OPENSSL_cleanse(key.data(), key.size());
  if (!plain) {
    base::push_debug_log("[auth] baked env decrypt failed: " + plain.message());
    return;
  }
  crypto::Bytes& bytes = *plain;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::is_valid_utf8(text)) {
    base::push_debug_log("[auth] baked env utf8 failed: sealed settings are not valid UTF-8");
  } else {
    apply_sealed_auth_env(text);
  }
  // The decrypted text is wiped whether or not it was applied.
  OPENSSL_cleanse(bytes.data(), bytes.capacity());
}

}  // namespace lumvane::auth

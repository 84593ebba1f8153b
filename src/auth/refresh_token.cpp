/*
 * Makes refresh tokens and their stored digests. A token is 32 random bytes written as 64 hex
 * digits. The digest is BLAKE3 of that hex text, not of the raw bytes, also in hex, so the same
 * text must be hashed on issue and on lookup.
 */
#include "auth/refresh_token.h"

#include <blake3.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "base/hex.h"

namespace lumvane::auth {

namespace {
std::string hex_of(const unsigned char* p, std::size_t n) {
  return base::to_hex(std::string_view(reinterpret_cast<const char*>(p), n));
}
}  // namespace

std::string new_refresh_token() {
  unsigned char bytes[32];
  // Throws instead of returning an error; mint_session_tokens catches it.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("secure random source failed");
  return hex_of(bytes, sizeof bytes);
}

std::string refresh_token_digest(std::string_view token) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, token.data(), token.size());
  unsigned char out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, out, sizeof out);
  return hex_of(out, sizeof out);
}

}  // namespace lumvane::auth

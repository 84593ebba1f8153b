// A sealed envelope: its header, then decryption under the key the seeds were
// sealed with, so well-formed inputs reach the cipher's chunk reader too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "auth/baked_auth_env.h"
#include "auth/sealed_credentials.h"
#include "crypto/envelope.h"
#include "fuzz_keys.h"

// The program embeds no sealed settings here; these stand for the generated ones.
namespace lumvane::auth {
std::span<const std::uint8_t> baked_sealed_auth_env() { return {}; }
crypto::WrapKey assemble_baked_wrap_key() { return {}; }
}  // namespace lumvane::auth

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> blob(data, size);
  (void)lumvane::crypto::parse_envelope_header(blob);
  (void)lumvane::auth::open_sealed_blob(lumvane::fuzz::kEnvelopeKey, blob, lumvane::fuzz::kEnvelopeName);
  return 0;
}

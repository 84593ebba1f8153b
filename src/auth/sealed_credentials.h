// The OAuth client settings the program carries sealed, and putting them into
// the environment at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "crypto/aes_gcm_stream.h"

namespace lumvane::auth {

// Opens an envelope held in memory whose logical name must be
// `expected_name`. Fails with "empty sealed blob", "sealed logical name
// mismatch: got {}, expected {}", "unknown envelope cipher alg_id {}", or the
// envelope's own errors. Nothing is written to disk.
Result<crypto::Bytes> open_sealed_blob(const crypto::WrapKey& key, std::span<const std::uint8_t> blob,
                                       std::string_view expected_name);

// Sets each of the six client-setting keys found in the KEY=value text that
// the environment does not hold at all (an empty value counts as held).
// REQUIRES: no other thread is running (it writes the environment).
void apply_sealed_auth_env(std::string_view plaintext);

// Opens the build's sealed settings and applies them. Every failure is one
// debug-log line and no setting; it never stops the start.
// REQUIRES: called from main before any thread starts.
void load_sealed_auth_env();

}  // namespace lumvane::auth

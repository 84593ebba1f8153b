// The sealed sign-in settings and their wrap key, as the build embedded them.
// Defined by a source the build generates: the program gets the build's
// settings (empty when none were given), the tests a file sealed by credwrap.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/aes_gcm_stream.h"

namespace lumvane::auth {

// The sealed file's bytes, unchanged; empty when the build was given none.
std::span<const std::uint8_t> baked_sealed_auth_env();

// The wrap key, put together in memory from the build's masked halves. All
// zero when the build was given none. The caller scrubs it after use.
crypto::WrapKey assemble_baked_wrap_key();

}  // namespace lumvane::auth

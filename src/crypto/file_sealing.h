// The sealing tool's two crypto steps: the wrap key from its hex text, and
// sealing a plaintext held in memory into an envelope file.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"
#include "crypto/aes_gcm_stream.h"

namespace lumvane::crypto {

// 64 hex digits (either case, white space allowed around them) to the 32-byte
// key. Fails with "wrap key must be 64 hex characters (32 bytes)" for any
// other length, or "wrap key hex: Invalid character 'c' at position N" at
// the first byte that is not a hex digit.
Result<WrapKey> parse_wrap_key(std::string_view text);

// Seals `plaintext` into an envelope at `output` under `logical_name`,
// creating the output's folder when missing. The envelope is made in memory
// and written to a temporary file renamed over `output`, so no plaintext
// reaches the disk and an earlier output stays whole until the new one is.
Status seal_bytes(const WrapKey& key, std::span<const std::uint8_t> plaintext,
                  const std::filesystem::path& output, std::string_view logical_name);

}  // namespace lumvane::crypto

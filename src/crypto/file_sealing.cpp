#include "crypto/file_sealing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_io.h"
#include "base/unicode_trim.h"
#include "crypto/envelope.h"
#include "base/hex.h"
#include "base/utf8.h"

namespace lumvane::crypto {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWrapKeyHexChars = 2 * kWrapKeyBytes;

// The byte as a quoted character literal, the byte's value taken as a
// Latin-1 code point.
std::string quoted_char(unsigned char b) {
  std::string out = "'";
  switch (b) {
    case '\t': out += "\\t"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    case '\0': out += "\\0"; break;
    case '\'': out += "\\'"; break;
    case '\\': out += "\\\\"; break;
    default:
      if (b < 0x20 || (b >= 0x7F && b <= 0xA0) || b == 0xAD) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", b);
        out += std::string("\\u{") + hex + "}";
      } else {
        base::append_utf8(out, b);
      }
  }
  out += "'";
  return out;
}

}  // namespace

Result<WrapKey> parse_wrap_key(std::string_view text) {
  std::string_view hex = base::trim_unicode_whitespace(text);
  if (hex.size() != kWrapKeyHexChars) return Error{"wrap key must be 64 hex characters (32 bytes)"};
  WrapKey key{};
  for (std::size_t i = 0; i < kWrapKeyHexChars; ++i) {
    if (base::hex_digit_value(hex[i]) < 0) {
      return Error{"wrap key hex: Invalid character " + quoted_char(static_cast<unsigned char>(hex[i])) +
                   " at position " + std::to_string(i)};
    }
  }
  for (std::size_t i = 0; i < kWrapKeyBytes; ++i)
    key[i] = static_cast<std::uint8_t>(base::hex_digit_value(hex[2 * i]) * 16 + base::hex_digit_value(hex[2 * i + 1]));
  return key;
}

Status seal_bytes(const WrapKey& key, std::span<const std::uint8_t> plaintext, const fs::path& output,
                  std::string_view logical_name) {
  // Sealed in memory: no plaintext ever reaches a file, however the run ends.
  auto envelope = encrypt_bytes(SealCipher::kAes256GcmStream, key, plaintext, logical_name);
  if (!envelope) return envelope.error();
  fs::path folder = output.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::io_error(ec.value());
  // A temporary file renamed over the output: an earlier envelope stays whole
  // until the new one is complete.
  return base::write_file_atomically(
      folder / output.filename(),
      {reinterpret_cast<const char*>(envelope->data()), envelope->size()}, 0644);
}

}  // namespace lumvane::crypto

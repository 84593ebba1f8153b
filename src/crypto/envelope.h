// The sealed-file format: a plain header, then the body sealed with
// AES-256-GCM in 64 KiB chunks under the STREAM construction.
//
// Header (integers little-endian, n = name length):
//   0      4   magic "LVEN"
//   4      2   version, 1
//   6      2   algorithm id, 1 = AES-256-GCM STREAM
//   8      2   n
//   10     n   logical name, UTF-8, the associated data of every chunk
//   10+n   32  SHA-256 of the plaintext (32 zero bytes: none)
//   42+n   7   nonce prefix, fresh random bytes per file
//   49+n   4   chunk size, 65536 when written
// Body: full chunks of chunk-size bytes, then one last chunk of fewer bytes
// (possibly none), each stored as ciphertext then its 16-byte tag.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/aes_gcm_stream.h"

namespace lumvane::crypto {

// Errors of the envelope and sealing operations. An I/O failure reads as the
// system's text then " (os error N)"; every other failure is its message.
using CryptoError = Error;
using EnvelopeError = Error;

inline constexpr std::uint16_t kEnvelopeVersion = 1;
inline constexpr std::uint32_t kEnvelopeChunkSize = 65536;
inline constexpr std::size_t kDigestBytes = 32;
inline constexpr std::size_t kMaxLogicalNameBytes = 65535;

using Digest = std::array<std::uint8_t, kDigestBytes>;

// The envelope ciphers, by algorithm id. There is one.
enum class SealCipher : std::uint16_t { kAes256GcmStream = 1 };

std::uint16_t alg_id(SealCipher cipher);
// The cipher of an algorithm id, or none.
std::optional<SealCipher> find_cipher(std::uint16_t alg_id);

struct EnvelopeHeader {
  std::string logical_name;
  Digest digest{};
  NoncePrefix nonce_prefix{};
  std::uint32_t chunk_size = 0;
  std::uint16_t version = 0;
  std::uint16_t alg_id = 0;
  std::size_t header_len = 0;  // 53 + name length
};

// Writes the header to the open file descriptor and returns its length.
// "logical name too long" before anything is written when the name exceeds
// 65535 bytes.
Result<std::size_t> write_envelope_header(int fd, std::uint16_t alg_id, std::string_view logical_name,
                                          const Digest& digest, const NoncePrefix& nonce_prefix,
                                          std::uint32_t chunk_size);

// Reads only the header of the file. Algorithm id and chunk size are not judged.
Result<EnvelopeHeader> read_envelope_header(const std::filesystem::path& path);

// SHA-256 of the file's content, read in 64 KiB blocks.
Result<Digest> sha256_file(const std::filesystem::path& path);

// Seals the whole input file into an envelope at `output` under
// `logical_name`, creating the output's missing folders. Both files are
// closed on return. A failure before the output is created leaves an
// existing output as it was; a later one leaves it as far as written.
Status encrypt_file(SealCipher cipher, const WrapKey& key, const std::filesystem::path& input,
                    const std::filesystem::path& output, std::string_view logical_name);

// Seals `plaintext` into an envelope held in memory; nothing touches the disk.
Result<Bytes> encrypt_bytes(SealCipher cipher, const WrapKey& key, std::span<const std::uint8_t> plaintext,
                            std::string_view logical_name);

// Opens the envelope file and returns its whole plaintext. A body without its
// authenticated last chunk (cut off, or missing entirely) is refused with
// "AES-GCM decrypt_last failed".
Result<Bytes> decrypt_file(SealCipher cipher, const WrapKey& key, const std::filesystem::path& path);

// The header of an envelope held in memory.
Result<EnvelopeHeader> parse_envelope_header(std::span<const std::uint8_t> envelope);

// As decrypt_file, over an envelope held in memory; nothing touches the disk.
Result<Bytes> decrypt_bytes(SealCipher cipher, const WrapKey& key,
                            std::span<const std::uint8_t> envelope);

}  // namespace lumvane::crypto

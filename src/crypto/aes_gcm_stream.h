// AES-256-GCM under the STREAM construction: every chunk has its own nonce made
// of a 7-byte random prefix, the chunk counter (32-bit big-endian) and a flag
// byte that marks the last chunk, so chunks cannot be reordered, dropped or
// appended without a tag check failing.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace lumvane::crypto {

inline constexpr std::size_t kWrapKeyBytes = 32;
inline constexpr std::size_t kNoncePrefixBytes = 7;
inline constexpr std::size_t kTagBytes = 16;

using WrapKey = std::array<std::uint8_t, kWrapKeyBytes>;
using NoncePrefix = std::array<std::uint8_t, kNoncePrefixBytes>;
using Bytes = std::vector<std::uint8_t>;

enum class ChunkPosition { kFull, kLast };

// One sealing or opening pass over a chunk sequence. Not thread-safe.
class AesGcmStream {
 public:
  // `associated_data` enters every chunk's tag; it must outlive the object.
  AesGcmStream(const WrapKey& key, const NoncePrefix& prefix, std::string_view associated_data);
  ~AesGcmStream();
  AesGcmStream(const AesGcmStream&) = delete;
  AesGcmStream& operator=(const AesGcmStream&) = delete;

  // Appends the ciphertext of `plain` and its 16-byte tag to `out`.
  // False when the library fails.
  bool seal_chunk(std::uint32_t counter, ChunkPosition position, std::span<const std::uint8_t> plain,
                  Bytes& out);

  // Appends the plaintext of `sealed` (ciphertext then tag) to `out`. False
  // when the tag does not verify or `sealed` is shorter than a tag; `out` is
  // then unchanged.
  bool open_chunk(std::uint32_t counter, ChunkPosition position, std::span<const std::uint8_t> sealed,
                  Bytes& out);

 private:
  struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  enum class Direction { kSeal, kOpen };
  // Sets the chunk's nonce and feeds the associated data.
  bool start_chunk(Direction direction, std::uint32_t counter, ChunkPosition position, std::size_t input_len);
  std::array<std::uint8_t, 12> nonce_for(std::uint32_t counter, ChunkPosition position) const;

  WrapKey key_;
  NoncePrefix prefix_;
  std::string_view associated_data_;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx_;
};

}  // namespace lumvane::crypto

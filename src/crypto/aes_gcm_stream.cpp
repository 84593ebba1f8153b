/*
 * Seals and opens single chunks of a STREAM sequence with AES-256-GCM, reusing one OpenSSL cipher
 * context that is re-initialised with a new nonce for each chunk. Each call first goes through
 * start_chunk, which builds the nonce from the prefix, the counter and the last-chunk flag and
 * feeds the associated data. Only after that are the data and the tag handled. The caller supplies
 * the counter and the position, so keeping chunks in order is the caller's job. The object's copy
 * of the key is wiped when it is destroyed.
 */
#include "crypto/aes_gcm_stream.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>

namespace lumvane::crypto {

namespace {

const unsigned char* as_uchar(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// OpenSSL takes int lengths; chunks and names here stay far below INT_MAX,
// but a caller's span is checked rather than trusted.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

// If allocating the context fails, ctx_ is null. start_chunk then refuses every chunk, since the
// constructor cannot report the failure.
AesGcmStream::AesGcmStream(const WrapKey& key, const NoncePrefix& prefix,
                           std::string_view associated_data)
    : key_(key), prefix_(prefix), associated_data_(associated_data), ctx_(EVP_CIPHER_CTX_new()) {}

// Wipes only this object's copy of the key. The context is freed afterwards by its deleter.
AesGcmStream::~AesGcmStream() { OPENSSL_cleanse(key_.data(), key_.size()); }

// Bytes 0–6 hold the prefix, 7–10 the counter in big-endian order, and byte 11 the flag. Example:
// counter 258 (0x00000102) on the last chunk gives bytes 7–11 = 00 00 01 02 01. Opening a chunk
// with the other position yields a different nonce, so its tag fails.
std::array<std::uint8_t, 12> AesGcmStream::nonce_for(std::uint32_t counter,
                                                     ChunkPosition position) const {
  std::array<std::uint8_t, 12> nonce{};
  for (std::size_t i = 0; i < kNoncePrefixBytes; ++i) nonce[i] = prefix_[i];
  nonce[7] = static_cast<std::uint8_t>(counter >> 24);
  nonce[8] = static_cast<std::uint8_t>(counter >> 16);
  nonce[9] = static_cast<std::uint8_t>(counter >> 8);
  nonce[10] = static_cast<std::uint8_t>(counter);
  nonce[11] = position == ChunkPosition::kLast ? 0x01 : 0x00;
  return nonce;
}

bool AesGcmStream::start_chunk(Direction direction, std::uint32_t counter, ChunkPosition position,
                               std::size_t input_len) {
  if (!ctx_ || !fits_int(input_len) || !fits_int(associated_data_.size())) return false;
  auto nonce = nonce_for(counter, position);
  int len = 0;
  int enc = direction == Direction::kSeal ? 1 : 0;
  if (EVP_CipherInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce.data(), enc) != 1)
    return false;
  // GCM takes the associated data through an Update call with a null output buffer. The call is
  // skipped when there is none.
  return associated_data_.empty() ||
         EVP_CipherUpdate(ctx_.get(), nullptr, &len, as_uchar(associated_data_),
                          static_cast<int>(associated_data_.size())) == 1;
}

bool AesGcmStream::seal_chunk(std::uint32_t counter, ChunkPosition position,
                              std::span<const std::uint8_t> plain, Bytes& out) {
  if (!start_chunk(Direction::kSeal, counter, position, plain.size())) return false;
  EVP_CIPHER_CTX* c = ctx_.get();
  int len = 0;
  std::size_t start = out.size();
  // GCM ciphertext is as long as the plaintext, so the tag always sits at start + plain.size().
  out.resize(start + plain.size() + kTagBytes);
  int written = 0;
  // Update is skipped for an empty chunk, so an empty last chunk seals to the 16-byte tag alone.
  if (!plain.empty()) {
    if (EVP_EncryptUpdate(c, out.data() + start, &len, plain.data(), static_cast<int>(plain.size())) != 1) {
      out.resize(start);
      return false;
    }
    written = len;
  }
  // For GCM, Final writes no bytes, but it must run before the tag can be fetched.
  if (EVP_EncryptFinal_ex(c, out.data() + start + written, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out.data() + start + plain.size()) != 1) {
    // Cuts `out` back to its length before the call, so a failed chunk leaves nothing appended.
    out.resize(start);
    return false;
  }
  return true;
}

bool AesGcmStream::open_chunk(std::uint32_t counter, ChunkPosition position,
                              std::span<const std::uint8_t> sealed, Bytes& out) {
  // The length test comes first, so the subtraction on the next line cannot wrap around.
  if (sealed.size() < kTagBytes || !start_chunk(Direction::kOpen, counter, position, sealed.size()))
    return false;
  std::size_t cipher_len = sealed.size() - kTagBytes;
  EVP_CIPHER_CTX* c = ctx_.get();
  int len = 0;
  std::size_t start = out.size();
  out.resize(start + cipher_len);
  int written = 0;
  bool ok = true;
  if (cipher_len > 0) {
    ok = EVP_DecryptUpdate(c, out.data() + start, &len, sealed.data(), static_cast<int>(cipher_len)) == 1;
    written = len;
  }
  // The tag is only an input here; OpenSSL's prototype is not const.
  std::array<std::uint8_t, kTagBytes> tag;
  std::copy(sealed.end() - kTagBytes, sealed.end(), tag.begin());
  ok = ok && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1;
  // Final is where GCM compares the tag, and it fails on a mismatch. Until then the bytes in `out`
  // are unverified.
  ok = ok && EVP_DecryptFinal_ex(c, out.data() + start + written, &len) == 1;
  if (!ok) {
    // Unverified plaintext never reaches the caller.
    OPENSSL_cleanse(out.data() + start, cipher_len);
    out.resize(start);
  }
  return ok;
}

}  // namespace lumvane::crypto

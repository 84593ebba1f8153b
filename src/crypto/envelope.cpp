/*
 * Writes and reads LVEN envelopes. An envelope is a little-endian header (magic, version, cipher
 * id, logical name, plaintext SHA-256, nonce prefix, chunk size) followed by the body, sealed
 * chunk by chunk with AesGcmStream using the logical name as associated data. Sealing runs through
 * one template fed by a read callback and a put callback, so files and memory buffers share the
 * same chunking. Opening always runs read_header and then decrypt_body over a Source, which is
 * either a file or a span. Buffers that held plaintext are wiped on exit unless they are handed to
 * the caller. Files are hashed in a first pass so the digest can precede the body.
 */
#include "crypto/envelope.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/env_files.h"
#include "base/file_io.h"
#include "base/utf8.h"

namespace lumvane::crypto {

namespace fs = std::filesystem;
using base::io_error;

namespace {

constexpr std::uint8_t kMagic[4] = {'L', 'V', 'E', 'N'};
constexpr std::size_t kFixedHeaderBytes = 53;
// A full chunk at this counter is refused, because the next counter would wrap and repeat a nonce.
// The last chunk may still use it.
constexpr std::uint32_t kMaxCounter = 0xFFFFFFFFu;

Status write_bytes(int fd, std::span<const std::uint8_t> bytes) {
  return base::write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Overwrites a buffer that held plaintext when it goes out of scope.
class ScrubOnExit {
 public:
  explicit ScrubOnExit(Bytes& bytes) : bytes_(bytes) {}
  ~ScrubOnExit() {
    // Wipes the whole capacity, not just the size, so bytes beyond the current length are cleared
    // too.
    if (armed_) OPENSSL_cleanse(bytes_.data(), bytes_.capacity());
  }
  ScrubOnExit(const ScrubOnExit&) = delete;
  ScrubOnExit& operator=(const ScrubOnExit&) = delete;
  // Called only when the buffer is returned to the caller, who then owns the plaintext.
  void disarm() { armed_ = false; }

 private:
  Bytes& bytes_;
  bool armed_ = true;
};

// Reads until `buf` is full or the file ends; returns the bytes read.
Result<std::size_t> read_up_to(int fd, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    // Short reads keep looping and EINTR is retried. A read of 0 means end of file, so the result
    // can be smaller than `buf`.
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Where an envelope is read from: an open file or bytes in memory.
class Source {
 public:
  virtual ~Source() = default;
  // Fills `out` exactly, or fails with the I/O error or an unexpected end.
  virtual Status read_exact(std::span<std::uint8_t> out) = 0;
  // Bytes not yet read.
  virtual std::uint64_t remaining() const = 0;
};

class FileSource final : public Source {
 public:
  static Result<std::unique_ptr<FileSource>> open(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_error(errno);
    auto src = std::make_unique<FileSource>(fd);
    struct stat st {};
    // If fstat fails, `src` already owns the descriptor, so returning here still closes it.
    if (::fstat(fd, &st) != 0) return io_error(errno);
    // remaining() counts from the size seen at open. A negative st_size is taken as 0.
    src->size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return src;
  }
  Status read_exact(std::span<std::uint8_t> out) override {
    auto got = read_up_to(fd_.get(), out);
    if (!got) return got.status();
    pos_ += *got;
    if (*got < out.size()) return base::unexpected_eof_error();
    return Status::ok();
  }
  std::uint64_t remaining() const override { return pos_ < size_ ? size_ - pos_ : 0; }

  // Takes ownership of `fd`.
  explicit FileSource(int fd) : fd_(fd) {}

 private:
  base::UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Status read_exact(std::span<std::uint8_t> out) override {
    // On short input nothing is consumed. FileSource, by contrast, still advances pos_ by the
    // bytes it did get.
    if (out.size() > bytes_.size()) return base::unexpected_eof_error();
    std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
    bytes_ = bytes_.subspan(out.size());
    return Status::ok();
  }
  std::uint64_t remaining() const override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

template <class T>
Status read_le(Source& src, T& value) {
  std::uint8_t b[sizeof(T)];
  if (auto s = src.read_exact(b); !s) return s;
  value = 0;
  // Builds the value from the last byte down, so b[0] is the lowest byte. Example: bytes 01 02
  // read as uint16 give 0x0201.
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | b[i]);
  return Status::ok();
}

template <class T>
void append_le(Bytes& out, T value) {
  // Writes the lowest byte first, the inverse of read_le: 0x0201 becomes 01 02.
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// `what` names the source in the bad-magic text: the file's path, or "sealed blob".
Result<EnvelopeHeader> read_header(Source& src, const std::string& what) {
  EnvelopeHeader h;
  std::uint8_t magic[4];
  if (auto s = src.read_exact(magic); !s) return s.error();
  if (!std::equal(std::begin(magic), std::end(magic), std::begin(kMagic)))
    return Error{"not an LVEN envelope: " + what};
  if (auto s = read_le(src, h.version); !s) return s.error();
  if (h.version != kEnvelopeVersion)
    return Error{"unsupported envelope version " + std::to_string(h.version)};
  std::uint16_t name_len = 0;
  if (auto s = read_le(src, h.alg_id); !s) return s.error();
  if (auto s = read_le(src, name_len); !s) return s.error();
  // name_len is 16-bit, so at most 65535 bytes are allocated. A shorter source fails in read_exact
  // with an unexpected end.
  Bytes name(name_len);
  if (auto s = src.read_exact(name); !s) return s.error();
  h.logical_name.assign(name.begin(), name.end());
  if (!base::is_valid_utf8(h.logical_name)) return Error{"invalid AAD utf-8 in envelope"};
  if (auto s = src.read_exact(h.digest); !s) return s.error();
  if (auto s = src.read_exact(h.nonce_prefix); !s) return s.error();
  if (auto s = read_le(src, h.chunk_size); !s) return s.error();
  // Adds the variable-length name to the fixed part. Example: a 10-byte name gives a header_len of
  // 63.
  h.header_len = kFixedHeaderBytes + name_len;
  return h;
}

Digest sha256_bytes(std::span<const std::uint8_t> bytes) {
  Digest d{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

// Opens every chunk after the header. The last chunk must be there and
// authenticate: a body cut at a chunk boundary, or missing, is refused.
Result<Bytes> decrypt_body(const WrapKey& key, const EnvelopeHeader& h, Source& src) {
  if (h.chunk_size == 0) return Error{"invalid chunk size 0"};
  AesGcmStream stream(key, h.nonce_prefix, h.logical_name);
  // A full sealed chunk is chunk_size plus the tag. Computing in 64 bits keeps a chunk_size near
  // UINT32_MAX from overflowing.
  const std::uint64_t sealed_chunk = std::uint64_t{h.chunk_size} + kTagBytes;
  Bytes plain;
  // Reserved whole so that no reallocation leaves plaintext copies behind.
  plain.reserve(static_cast<std::size_t>(src.remaining()));
  ScrubOnExit scrub(plain);
  Bytes sealed;
  std::uint32_t counter = 0;
  for (;;) {
    std::uint64_t left = src.remaining();
    // Whatever is left at or below one sealed chunk is opened as the last chunk. Example with
    // chunk_size 4 (20 sealed bytes) and 56 body bytes: full chunk 0 leaves 36, full chunk 1
    // leaves 16, and those 16 open as last chunk 2 with empty plaintext. An empty body fails
    // because it is shorter than a tag.
    if (left <= sealed_chunk) {
      sealed.resize(static_cast<std::size_t>(left));
      if (auto s = src.read_exact(sealed); !s) return s.error();
      if (!stream.open_chunk(counter, ChunkPosition::kLast, sealed, plain))
        return Error{"AES-GCM decrypt_last failed"};
      break;
    }
    sealed.resize(static_cast<std::size_t>(sealed_chunk));
    if (auto s = src.read_exact(sealed); !s) return s.error();
    if (counter == kMaxCounter || !stream.open_chunk(counter, ChunkPosition::kFull, sealed, plain))
      return Error{"AES-GCM decrypt_next failed"};
    ++counter;
  }
  static constexpr Digest kNoDigest{};
  // The check runs only when the header carries a digest other than kNoDigest. It compares the
  // digest of all decrypted chunks together.
  if (h.digest != kNoDigest && sha256_bytes(plain) != h.digest) return Error{"plaintext digest mismatch"};
  scrub.disarm();
  return plain;
}

Result<Bytes> decrypt_source(SealCipher cipher, const WrapKey& key, Source& src, const std::string& what) {
  auto header = read_header(src, what);
  if (!header) return header.error();
  // The caller picks the cipher, and the header's id must match it. The envelope alone never
  // selects the cipher.
  if (header->alg_id != alg_id(cipher))
    return Error{"cipher alg_id mismatch: " + std::to_string(header->alg_id)};
  return decrypt_body(key, *header, src);
}

Result<Bytes> envelope_header_bytes(std::uint16_t alg, std::string_view logical_name, const Digest& digest,
                                    const NoncePrefix& nonce_prefix, std::uint32_t chunk_size) {
  // The length is refused before any byte is produced, so neither a header buffer nor a file is
  // started.
  if (logical_name.size() > kMaxLogicalNameBytes) return Error{"logical name too long"};
  Bytes header(std::begin(kMagic), std::end(kMagic));
  append_le(header, kEnvelopeVersion);
  append_le(header, alg);
  append_le(header, static_cast<std::uint16_t>(logical_name.size()));
  header.insert(header.end(), logical_name.begin(), logical_name.end());
  header.insert(header.end(), digest.begin(), digest.end());
  header.insert(header.end(), nonce_prefix.begin(), nonce_prefix.end());
  append_le(header, chunk_size);
  return header;
}

Result<NoncePrefix> fresh_nonce_prefix() {
  NoncePrefix prefix{};
  // A failed random source stops the sealing, so no envelope is made without a random prefix.
  if (RAND_bytes(prefix.data(), static_cast<int>(prefix.size())) != 1)
    return Error{"secure random source failed"};
  return prefix;
}

// Seals the body chunk by chunk: `read` fills its buffer and returns how many
// bytes it got (fewer than the buffer at the end), `put` takes each sealed
// chunk.
template <class Read, class Put>
Status seal_body(const WrapKey& key, const NoncePrefix& prefix, std::string_view logical_name, Read read,
                 Put put) {
  AesGcmStream stream(key, prefix, logical_name);
  Bytes buf(kEnvelopeChunkSize);
  ScrubOnExit scrub(buf);
  Bytes sealed;
  sealed.reserve(kEnvelopeChunkSize + kTagBytes);
  std::uint32_t counter = 0;
  for (;;) {
    Result<std::size_t> got = read(std::span<std::uint8_t>(buf));
    if (!got) return got.error();
    sealed.clear();
    // A full buffer is sealed as a non-last chunk even if the input ends exactly there. The next
    // read then returns 0 and an empty last chunk is sealed, so every body ends with a kLast
    // chunk. An 8-byte input with 4-byte chunks gives two full chunks and an empty last one.
    if (*got == buf.size()) {
      if (counter == kMaxCounter || !stream.seal_chunk(counter, ChunkPosition::kFull, buf, sealed))
        return Error{"AES-GCM encrypt_next failed"};
      if (auto s = put(sealed); !s) return s;
      ++counter;
      continue;
    }
    if (!stream.seal_chunk(counter, ChunkPosition::kLast, std::span(buf).first(*got), sealed))
      return Error{"AES-GCM encrypt_last failed"};
    // The last chunk ends the loop whether or not put succeeds, and put's status is returned.
    return put(sealed);
  }
}

}  // namespace

std::uint16_t alg_id(SealCipher cipher) { return static_cast<std::uint16_t>(cipher); }

std::optional<SealCipher> find_cipher(std::uint16_t id) {
  // Only one cipher id is known. Any other id gives nullopt.
  if (id == alg_id(SealCipher::kAes256GcmStream)) return SealCipher::kAes256GcmStream;
  return std::nullopt;
}

Result<std::size_t> write_envelope_header(int fd, std::uint16_t alg, std::string_view logical_name,
                                          const Digest& digest, const NoncePrefix& nonce_prefix,
                                          std::uint32_t chunk_size) {
  auto header = envelope_header_bytes(alg, logical_name, digest, nonce_prefix, chunk_size);
  if (!header) return header.error();
  if (auto s = write_bytes(fd, *header); !s) return s.error();
  // Returns the header length so the caller knows the offset where the body begins.
  return header->size();
}

Result<EnvelopeHeader> read_envelope_header(const fs::path& path) {
  auto src = FileSource::open(path);
  if (!src) return src.error();
  return read_header(**src, path.string());
}

Result<EnvelopeHeader> parse_envelope_header(std::span<const std::uint8_t> envelope) {
  MemorySource src(envelope);
  return read_header(src, "sealed blob");
}

Result<Digest> sha256_file(const fs::path& path) {
  // Reads in the same block size used for sealing. The block is wiped afterwards because it held
  // file plaintext.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return io_error(errno);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error{"SHA-256 init failed"};
  Bytes block(kEnvelopeChunkSize);
  ScrubOnExit scrub(block);
  for (;;) {
    auto got = read_up_to(fd.get(), block);
    if (!got) return got.error();
    if (*got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), *got);
  }
  Digest d{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), d.data(), &len);
  return d;
}

Status encrypt_file(SealCipher cipher, const WrapKey& key, const fs::path& input, const fs::path& output,
                    std::string_view logical_name) {
  // The input is read twice: once to hash it for the header, then again to seal it.
  auto digest = sha256_file(input);
  if (!digest) return digest.error();
  auto prefix = fresh_nonce_prefix();
  if (!prefix) return prefix.error();
  base::UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return io_error(errno);
  if (output.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(output.parent_path(), ec);
    if (ec) return io_error(ec.value());
  }
  // O_TRUNC makes an existing output start empty. A failure part-way through leaves a partial
  // envelope at `output`.
  base::UniqueFd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) return io_error(errno);
  auto header = write_envelope_header(out.get(), alg_id(cipher), logical_name, *digest, *prefix,
                                      kEnvelopeChunkSize);
  if (!header) return header.error();
  Status sealed = seal_body(
      key, *prefix, logical_name, [&](std::span<std::uint8_t> buf) { return read_up_to(in.get(), buf); },
      [&](const Bytes& chunk) { return write_bytes(out.get(), chunk); });
  if (!sealed) return sealed;
  // close's status is returned, so an error reported at close also fails encryption.
  return out.close();
}

Result<Bytes> encrypt_bytes(SealCipher cipher, const WrapKey& key, std::span<const std::uint8_t> plaintext,
                            std::string_view logical_name) {
  auto prefix = fresh_nonce_prefix();
  if (!prefix) return prefix.error();
  auto envelope = envelope_header_bytes(alg_id(cipher), logical_name, sha256_bytes(plaintext), *prefix,
                                        kEnvelopeChunkSize);
  if (!envelope) return envelope.error();
  Status sealed = seal_body(
      key, *prefix, logical_name,
      [&](std::span<std::uint8_t> buf) -> Result<std::size_t> {
        // Copies up to one buffer and advances the span. Once the plaintext is used up it returns
        // 0, which makes seal_body seal the last chunk.
        const std::size_t n = std::min(buf.size(), plaintext.size());
        std::copy_n(plaintext.begin(), n, buf.begin());
        plaintext = plaintext.subspan(n);
        return n;
      },
      [&](const Bytes& chunk) {
        envelope->insert(envelope->end(), chunk.begin(), chunk.end());
        return Status::ok();
      });
  if (!sealed) return sealed.error();
  return envelope;
}

Result<Bytes> decrypt_file(SealCipher cipher, const WrapKey& key, const fs::path& path) {
  auto src = FileSource::open(path);
  if (!src) return src.error();
  // The path serves as `what`, so a file with the wrong magic is named in the error.
  return decrypt_source(cipher, key, **src, path.string());
}

Result<Bytes> decrypt_bytes(SealCipher cipher, const WrapKey& key, std::span<const std::uint8_t> envelope) {
  MemorySource src(envelope);
  // Memory input has no path, so a bad magic is reported against "sealed blob".
  return decrypt_source(cipher, key, src, "sealed blob");
}

}  // namespace lumvane::crypto

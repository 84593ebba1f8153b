/*
 * Parses minisign public keys and signature files and checks signatures with libsodium's Ed25519
 * detached verification. A key comes from a Base64-wrapped key file and a signature from four text
 * lines; lines_of splits both, and the decoded bytes are copied into fixed-size arrays.
 * Verification starts libsodium and compares key ids first. It then checks the detached signature,
 * over the message itself for the legacy form or over its 64-byte BLAKE2b hash for the prehashed
 * form. Last comes the global signature over the signature and the trusted comment, and the first
 * failing step's Error is returned.
 */
#include "shell/update_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/file_io.h"

namespace lumvane::shell {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kFileChunkBytes = 128 * 1024;

Status ensure_sodium() {
  // The static makes sodium_init run once per process; its result is kept, so a failed start is
  // reported on every later call as well.
  static const int ready = sodium_init();
  if (ready < 0) return Error{"update signature cannot be checked: libsodium could not start"};
  return Status::ok();
}

// The text's lines without their ending (LF or CR LF); a last empty line
// (the file's final newline) is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: "a\r\nb\n" yields "a" and "b", and the final newline leaves nothing to add. "a\n\nb"
  // yields "a", "" and "b", so an empty line in the middle is kept.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Error malformed(const std::string& what) { return Error{"update signature is malformed: " + what}; }

// Copies exactly N bytes with no bound check, so callers must first make sure `from` holds at
// least N bytes.
template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

Status verify_global(const UpdatePublicKey& key, const MinisignSignature& sig) {
  // The global signature covers the 64 signature bytes followed by the trusted comment without its
  // prefix, so altering either one makes this check fail.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return Error{"update signature's trusted comment was altered: its global signature does not verify"};
  return Status::ok();
}

Status check_key_id(const UpdatePublicKey& key, const MinisignSignature& sig) {
  // The eight-byte ids are compared before any cryptography, so a signature from another key gets
  // a message naming both ids instead of a plain mismatch.
  if (sig.key_id != key.key_id)
    return Error{"update signature was made with another key (key id " + key_id_text(sig.key_id) + ", expected " +
                 key_id_text(key.key_id) + ")"};
  return Status::ok();
}

Status verify_detached(const UpdatePublicKey& key, const MinisignSignature& sig, const unsigned char* message,
                       std::size_t size) {
  // `message` is the file itself for legacy signatures and the 64-byte digest for prehashed ones.
  // The global signature is only checked once this detached one holds.
  if (crypto_sign_verify_detached(sig.signature.data(), message, size, key.key.data()) != 0)
    return Error{"update signature does not match the signed file"};
  return verify_global(key, sig);
}

}  // namespace

std::string key_id_text(const std::array<unsigned char, kSignatureKeyIdBytes>& key_id) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  // Walks from the last byte to the first, two hex digits per byte: id bytes 01 02 03 04 05 06 07
  // 08 give "0807060504030201".
  for (std::size_t i = key_id.size(); i-- > 0;) {
    text.push_back(kDigits[key_id[i] >> 4]);
    text.push_back(kDigits[key_id[i] & 0xf]);
  }
  return text;
}

Result<UpdatePublicKey> decode_update_public_key(std::string_view setting) {
  // An empty setting is refused before decoding, so a build without a key says so instead of
  // reporting bad Base64.
  if (setting.empty()) return Error{"this build has no update public key, so no update signature can be checked"};
  auto file = base::base64_decode(setting);
  if (!file) return Error{"the update public key setting is not Base64 of a minisign public-key file"};
  std::vector<std::string_view> lines = lines_of(*file);
  // The file must be exactly a comment line and a key line. A trailing newline is dropped by
  // lines_of, but any further line makes the count wrong.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return Error{"the update public key setting is not a minisign public-key file"};
  auto raw = base::base64_decode(lines[1]);
  // The key line must decode to 42 bytes: the "Ed" tag, the 8-byte id and the 32-byte key.
  // Checking the length here is what lets copy_bytes read without bounds.
  if (!raw || raw->size() != 2 + kSignatureKeyIdBytes + 32 || raw->substr(0, 2) != "Ed")
    return Error{"the update public key is not a minisign Ed25519 public key"};
  UpdatePublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2));
  copy_bytes(key.key, std::string_view(*raw).substr(2 + kSignatureKeyIdBytes));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  // A single final newline is allowed, but any extra line, even an empty one such as a second
  // trailing newline, makes five and is refused.
  if (lines.size() != 4) return malformed("expected four lines");
  if (!lines[0].starts_with(kUntrustedPrefix))
    return malformed("the first line is not an untrusted comment");
  if (!lines[2].starts_with(kTrustedPrefix)) return malformed("the third line is not a trusted comment");

  auto raw = base::base64_decode(lines[1]);
  // 74 bytes: the two-byte tag, the 8-byte key id and the 64-byte signature.
  if (!raw || raw->size() != 2 + kSignatureKeyIdBytes + 64) return malformed("the signature line does not decode");
  MinisignSignature sig;
  const std::string_view tag = std::string_view(*raw).substr(0, 2);
  // The tag decides how verify_minisign feeds the message to Ed25519: "ED" hashes it first, while
  // "Ed" signs the raw bytes.
  if (tag == "ED") sig.algorithm = SignatureAlgorithm::kPrehashed;
  else if (tag == "Ed") sig.algorithm = SignatureAlgorithm::kLegacy;
  else return malformed("unknown signature algorithm");
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2));
  copy_bytes(sig.signature, std::string_view(*raw).substr(2 + kSignatureKeyIdBytes));

  // The comment is stored without its "trusted comment: " prefix, which is the form verify_global
  // checks.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base::base64_decode(lines[3]);
  // The global signature line is bare Base64 of 64 bytes, with no tag or key id.
  if (!global || global->size() != 64) return malformed("the global signature line does not decode");
  copy_bytes(sig.global_signature, *global);
  return sig;
}

Status verify_minisign(const UpdatePublicKey& key, const MinisignSignature& sig, std::string_view message) {
  if (Status s = ensure_sodium(); !s) return s;
  if (Status s = check_key_id(key, sig); !s) return s;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  if (sig.algorithm == SignatureAlgorithm::kLegacy) return verify_detached(key, sig, bytes, message.size());
  // A prehashed signature is checked against the 64-byte unkeyed BLAKE2b digest, so a 10 MB
  // message reaches Ed25519 as 64 bytes.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, bytes, message.size(), nullptr, 0);
  return verify_detached(key, sig, digest, sizeof digest);
}

Status verify_minisign_file(const UpdatePublicKey& key, const MinisignSignature& sig,
                            const std::filesystem::path& file) {
  if (Status s = ensure_sodium(); !s) return s;
  if (Status s = check_key_id(key, sig); !s) return s;
  // A legacy signature needs the whole file in memory, so the file is read at once and passed to
  // verify_minisign, which repeats the two quick checks above.
  if (sig.algorithm == SignatureAlgorithm::kLegacy) {
    auto bytes = base::read_file_bytes(file);
    if (!bytes) return bytes.error();
    return verify_minisign(key, sig, *bytes);
  }
  // Prehashed: the file is hashed in 128 KiB chunks, so memory use stays fixed whatever the file's
  // size.
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return base::io_error(errno);
  crypto_generichash_state state;
  // The output length must match the one-shot hash in verify_minisign (64 bytes); otherwise the
  // same file would give a different digest along each path.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> chunk(kFileChunkBytes);
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    // A read cut short by a signal is retried, any other error ends the check with the system's
    // text, and a read of zero bytes marks the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::io_error(errno);
    if (n == 0) break;
    crypto_generichash_update(&state, chunk.data(), static_cast<unsigned long long>(n));
  }
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, digest, sizeof digest);
  return verify_detached(key, sig, digest, sizeof digest);
}

}  // namespace lumvane::shell

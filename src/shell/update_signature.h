// Minisign public keys and signatures, checked with libsodium: the update
// manifest and the update package are used only when the build's key
// signed them. Every refusal's text names the signature, so the updater
// view can tell a verification failure from the rest.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lumvane::shell {

inline constexpr std::size_t kSignatureKeyIdBytes = 8;

struct UpdatePublicKey {
  std::array<unsigned char, kSignatureKeyIdBytes> key_id{};
  std::array<unsigned char, 32> key{};
};

// "ED" signs the BLAKE2b-512 hash of the file; the legacy "Ed" the file itself.
enum class SignatureAlgorithm { kPrehashed, kLegacy };

struct MinisignSignature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::kPrehashed;
  std::array<unsigned char, kSignatureKeyIdBytes> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Reads the build's key setting: the Base64 of a minisign public-key file
// (a comment line, then the Base64 of "Ed", the key id and the key).
Result<UpdatePublicKey> decode_update_public_key(std::string_view setting);

// Reads the text of a minisign signature file (four lines: untrusted
// comment, signature, trusted comment, global signature).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Success when `signature` was made by `key` over `message`, and its global
// signature over the signature and its trusted comment holds too.
Status verify_minisign(const UpdatePublicKey& key, const MinisignSignature& signature, std::string_view message);

// verify_minisign over a file's bytes; a prehashed signature streams the
// file, a legacy one reads it whole. A read failure is the system's I/O text.
Status verify_minisign_file(const UpdatePublicKey& key, const MinisignSignature& signature,
                            const std::filesystem::path& file);

// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
std::string key_id_text(const std::array<unsigned char, kSignatureKeyIdBytes>& key_id);

}  // namespace lumvane::shell

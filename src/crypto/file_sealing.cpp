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

// Removes the temporary plaintext on every way out once it exists.
class TempFileGuard {
 public:
  explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!removed_) ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  Status remove() {
    removed_ = true;
    if (::unlink(path_.c_str()) != 0) return base::io_error(errno);
    return Status::ok();
  }

 private:
  fs::path path_;
  bool removed_ = false;
};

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
  fs::path folder = output.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::io_error(ec.value());

  fs::path temp = folder / (".auth_env_plain_" + std::to_string(::getpid()) + ".tmp");
  // A leftover of an earlier run goes first; the new file is then created
  // exclusively and owner-only, so no planted link or open handle sees the
  // text. Whatever cannot be removed makes the exclusive create fail.
  ::unlink(temp.c_str());
  base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return base::io_error(errno);
  TempFileGuard guard(temp);
  std::string_view bytes(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  if (auto s = base::write_all(fd.get(), bytes); !s) return s;
  if (auto s = fd.close(); !s) return s;

  Status sealed = encrypt_file(SealCipher::kAes256GcmStream, key, temp, output, logical_name);
  Status removed = guard.remove();
  if (!sealed) return sealed;
  return removed;
}

}  // namespace lumvane::crypto

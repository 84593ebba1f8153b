/*
 * Hashes passwords with Argon2id and checks them against stored PHC strings. hash_password draws a
 * random salt, hashes with the fixed parameters below and writes
 * "$argon2id$v=19$m=..,t=..,p=..$salt$hash", with salt and hash in unpadded base64.
 * verify_password goes the other way: parse_phc splits the text on '$' and ',', reads the variant,
 * version and m/t/p, and decodes salt and hash. Those values, not the constants, drive a fresh
 * argon2_ctx run, so hashes made with other parameters or variants still verify. The new digest is
 * then compared to the stored one in constant time.
 */
#include "auth/passwords.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdint>
#include <vector>

namespace lumvane::auth {

namespace {

// These apply only to new hashes; verification reads m, t and p from each stored string, so
// changing them leaves existing hashes valid.
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kIterations = 2;
constexpr std::uint32_t kParallelism = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// The 64 alphabet characters plus the terminating NUL; the decoder searches only the first 64, so
// a NUL in the input never matches.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The PHC alphabet: standard base64 without padding.
std::string phc_b64_encode(const std::uint8_t* p, std::size_t n) {
  std::string out;
  std::size_t i = 0;
  // Each full 3-byte group yields four characters. A 16-byte salt gives 5 groups (20 characters)
  // plus 1 leftover byte; a 32-byte hash gives 10 groups (40 characters) plus 2 leftover bytes.
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One leftover byte becomes 2 characters and two become 3, with no '=' padding; the salt thus
  // encodes to 22 characters and the hash to 43.
  if (n - i == 1) {
    std::uint32_t v = p[i] << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
  } else if (n - i == 2) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
  }
  return out;
}

// Gathers 6 bits per character and emits a byte whenever 8 or more are pending, appending to `out`
// without clearing it. For example, 22 characters give 132 bits: 16 bytes with 4 zero bits left. A
// length of 1 mod 4 leaves a lone 6-bit group and is rejected.
bool phc_b64_decode(std::string_view s, std::vector<std::uint8_t>& out) {
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const char* pos = std::char_traits<char>::find(kB64, 64, c);
    if (!pos) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(pos - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Left-over bits must be zero padding of fewer than 6 bits.
  return bits < 6 && (acc & ((1u << bits) - 1)) == 0 && s.size() % 4 != 1;
}

// When the string has no "v=" field, the version stays at 0x10. parse_phc fills m, t and p only
// from the string and insists on all three.
struct PhcHash {
  argon2_type type;
  std::uint32_t version = ARGON2_VERSION_10;
  std::uint32_t m = 0, t = 0, p = 0;
  std::vector<std::uint8_t> salt, hash;
};

// Keeps empty fields, so N separators always give N+1 parts and a leading '$' gives an empty first
// part. On the last field `at` is npos, and substr clamps it to the end.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// At most 10 digits fit in the 64-bit accumulator without overflow; the range check then rejects
// values like "4294967296". Signs and spaces fail, but leading zeros pass.
bool parse_u32(std::string_view s, std::uint32_t& out) {
  if (s.empty() || s.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// With "v=" the string has 6 parts; without it, 5.
Result<PhcHash> parse_phc(std::string_view text) {
  auto parts = split(text, '$');
  // "", id, [v=..], params, salt, hash
  if (parts.size() < 5 || !parts[0].empty()) return Error{"password hash string invalid"};
  PhcHash h;
  if (parts[1] == "argon2id") h.type = Argon2_id;
  else if (parts[1] == "argon2i") h.type = Argon2_i;
  else if (parts[1] == "argon2d") h.type = Argon2_d;
  else return Error{"unsupported algorithm"};
  std::size_t i = 2;
  // substr(0, 2) is safe on a part shorter than two characters.
  if (parts[i].substr(0, 2) == "v=") {
    if (!parse_u32(parts[i].substr(2), h.version)) return Error{"invalid version"};
    ++i;
  }
  // Exactly params, salt and hash must follow, so an extra '$' field is rejected.
  if (parts.size() != i + 3) return Error{"password hash string invalid"};
  bool has_m = false, has_t = false, has_p = false;
  // Keys may come in any order; a repeated key overwrites the earlier value.
  for (auto kv : split(parts[i], ',')) {
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) return Error{"invalid parameter"};
    auto key = kv.substr(0, eq);
    std::uint32_t v;
    if (!parse_u32(kv.substr(eq + 1), v)) return Error{"invalid parameter value"};
    if (key == "m") { h.m = v; has_m = true; }
    else if (key == "t") { h.t = v; has_t = true; }
    else if (key == "p") { h.p = v; has_p = true; }
    else return Error{"unknown parameter"};
  }
  if (!has_m || !has_t || !has_p) return Error{"missing parameter"};
  // An empty salt or hash is refused here, so verification never runs with a zero-length salt or
  // output.
  if (!phc_b64_decode(parts[i + 1], h.salt) || h.salt.empty()) return Error{"salt invalid"};
  if (!phc_b64_decode(parts[i + 2], h.hash) || h.hash.empty()) return Error{"hash invalid"};
  return h;
}

}  // namespace

Result<std::string> hash_password(std::string_view password) {
  std::uint8_t salt[kSaltBytes];
  // RAND_bytes returns 1 only on success; any other value stops before hashing.
  if (RAND_bytes(salt, sizeof salt) != 1) return Error{"Password hash failed: random source failed"};
  std::uint8_t out[kHashBytes];
  int rc = argon2id_hash_raw(kIterations, kMemoryKib, kParallelism, password.data(), password.size(),
                             salt, sizeof salt, out, sizeof out);
  if (rc != ARGON2_OK) return Error{std::string("Password hash failed: ") + argon2_error_message(rc)};
  return "$argon2id$v=19$m=" + std::to_string(kMemoryKib) + ",t=" + std::to_string(kIterations) +
         ",p=" + std::to_string(kParallelism) + "$" + phc_b64_encode(salt, sizeof salt) + "$" +
         phc_b64_encode(out, sizeof out);
}

Result<bool> verify_password(std::string_view password, std::string_view phc) {
  auto parsed = parse_phc(phc);
  if (!parsed) return Error{"Invalid password hash: " + parsed.message()};
  const PhcHash& h = *parsed;
  // The output length is taken from the stored hash, so the comparison below always covers equal
  // lengths.
  std::vector<std::uint8_t> out(h.hash.size());
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(h.salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(h.salt.size());
  ctx.t_cost = h.t;
  ctx.m_cost = h.m;
  // Lanes and threads both come from p.
  ctx.lanes = h.p;
  ctx.threads = h.p;
  ctx.version = h.version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // Any Argon2 failure, such as parameters the library refuses, is reported as a mismatch, not as
  // an error.
  if (argon2_ctx(&ctx, h.type) != ARGON2_OK) return false;
  // CRYPTO_memcmp takes the same time wherever the first difference lies.
  return CRYPTO_memcmp(out.data(), h.hash.data(), out.size()) == 0;
}

}  // namespace lumvane::auth

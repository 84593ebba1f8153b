/*
 * Decodes and encodes single UTF-8 code points, validates text, and repairs invalid text.
 * decode_utf8_prefix is the strict decoder that both validation and the lossy conversion rely on.
 * When it refuses a sequence, maximal_invalid_prefix decides how many bytes one replacement
 * character stands for. It uses the narrower second-byte ranges after E0, ED, F0 and F4, so
 * overlong forms, surrogates and values above U+10FFFF end the subpart early.
 */
#include "base/utf8.h"

namespace lumvane::base {
namespace {

// How many bytes at the start of `s` (which holds no valid sequence there)
// still fit the start of some valid sequence: at least 1.
std::size_t maximal_invalid_prefix(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // Leads C0, C1, F5-FF and stray continuation bytes start no valid sequence and fall to the final
  // branch, returning 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k < len && k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    // Example: F0 80 stops at k = 1, since after F0 the second byte must be 90-BF. E2 82 41 stops
    // at k = 2, so one U+FFFD covers E2 82.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
  }
  return k;
}

}  // namespace

std::optional<DecodedCodePoint> decode_utf8_prefix(std::string_view s) {
  if (s.empty()) return std::nullopt;
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return DecodedCodePoint{b0, 1};
  // A continuation byte or a lead of F8-FF gives len 0 and is refused.
  std::size_t len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || s.size() < len) return std::nullopt;
  std::uint32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr std::uint32_t kMinOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  // Example: C0 80 decodes to 0 with len 2, below the minimum of 0x80, so the overlong form is
  // refused. ED A0 80 gives 0xD800, a surrogate, which is also refused.
  if (cp < kMinOfLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return DecodedCodePoint{cp, len};
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII bytes skip the decoder.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto d = decode_utf8_prefix(s.substr(i));
    if (!d) return false;
    i += d->len;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (auto d = decode_utf8_prefix(bytes.substr(i))) {
      out.append(bytes.substr(i, d->len));
      i += d->len;
    } else {
      out += "\xEF\xBF\xBD";
      // At least one byte is skipped each time, so the loop always ends.
      i += maximal_invalid_prefix(bytes.substr(i));
    }
  }
  return out;
}

}  // namespace lumvane::base

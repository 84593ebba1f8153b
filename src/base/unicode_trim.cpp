/*
 * Trims and splits UTF-8 text at Unicode White_Space characters, and returns views into the
 * caller's text rather than copies. The front is checked by decoding one code point directly. The
 * back is checked by stepping over continuation bytes to where the last character starts, and then
 * decoding from there.
 */
#include "base/unicode_trim.h"

#include <cstdint>

#include "base/utf8.h"

namespace lumvane::base {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length of the white-space character that starts `s`, or 0.
std::size_t leading_space_len(std::string_view s) {
  auto d = decode_utf8_prefix(s);
  return d && is_white_space(d->cp) ? d->len : 0;
}

// Length of the white-space character that ends `s`, or 0.
std::size_t trailing_space_len(std::string_view s) {
  // Every White_Space character is at most 3 bytes long (U+3000 is E3 80 80), so the lead byte is
  // sought no more than 3 bytes back.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    auto b = static_cast<unsigned char>(s[s.size() - len]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    // The character counts only when it decodes to exactly the bytes up to the end, so a broken
    // tail stops the trim.
    return leading_space_len(s.substr(s.size() - len)) == len ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (std::size_t n = leading_space_len(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space_len(text)) text.remove_suffix(n);
  return text;
}

std::pair<std::string_view, std::string_view> split_at_unicode_whitespace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (std::size_t n = leading_space_len(text.substr(pos))) return {text.substr(0, pos), text.substr(pos + n)};
    auto d = decode_utf8_prefix(text.substr(pos));
    // An invalid byte advances by one, so the scan always moves forward.
    pos += d ? d->len : 1;
  }
  return {text, {}};
}

}  // namespace lumvane::base

// UTF-8 decoding and encoding of single code points, and validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::base {

struct DecodedCodePoint {
  std::uint32_t cp;
  std::size_t len;  // bytes taken, 1 to 4
};

// The code point that starts `s`; none for an empty, truncated, overlong or
// surrogate sequence or one past U+10FFFF.
std::optional<DecodedCodePoint> decode_utf8_prefix(std::string_view s);

// Appends the code point's UTF-8 bytes. REQUIRES: cp is a scalar value.
void append_utf8(std::string& out, std::uint32_t cp);

bool is_valid_utf8(std::string_view s);

// `bytes` as UTF-8 with every maximal invalid subsequence replaced by one
// U+FFFD, as the Unicode standard recommends, for outside text shown as is.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace lumvane::base

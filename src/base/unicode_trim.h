// Trimming by the Unicode White_Space property, for settings and key texts.
#pragma once

#include <string_view>
#include <utility>

namespace lumvane::base {

// `text` without its leading and trailing White_Space characters (tab to
// carriage return, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). Bytes that are not valid UTF-8 stop the trim.
std::string_view trim_unicode_whitespace(std::string_view text);

// The text before its first White_Space character and the text after that
// character; the whole text and "" when it has none. Bytes that are not
// valid UTF-8 count as other characters.
std::pair<std::string_view, std::string_view> split_at_unicode_whitespace(std::string_view text);

}  // namespace lumvane::base

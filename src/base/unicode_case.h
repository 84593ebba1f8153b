// Unicode lower-casing and character counts for user-typed texts (e-mail
// addresses, passwords).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumvane::base {

// Full Unicode lower-casing of UTF-8 text: the simple mappings, U+0130 to
// "i" + U+0307, and a capital sigma at the end of a word to U+03C2. Bytes
// that are not valid UTF-8 are kept as they are. Thread-safe.
std::string to_lower_unicode(std::string_view text);

// A-Z lowered; every other byte kept. For protocol words, not user text.
std::string to_lower_ascii(std::string_view text);

// Equal once A-Z are lowered on both sides; for protocol words and digests.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The number of Unicode scalar values in valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

}  // namespace lumvane::base

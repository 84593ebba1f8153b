// Lower-case hexadecimal text of bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumvane::base {

std::string to_hex(std::string_view bytes);
// The value of one hexadecimal digit (either case); -1 for any other character.
int hex_digit_value(char c);

// None on an odd length or a non-hex character (either case accepted).
std::optional<std::string> from_hex(std::string_view text);

}  // namespace lumvane::base

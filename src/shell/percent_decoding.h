// Percent-decoding of URL paths, shared by the shell's URI schemes.
#pragma once

#include <string>
#include <string_view>

namespace lumvane::shell {

// Decodes every "%XX" with two hex digits; a "%" not followed by two hex
// digits stays as it is. "+" is not a space in a path.
std::string percent_decode(std::string_view text);

}  // namespace lumvane::shell

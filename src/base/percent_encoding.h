// Percent-encoding for URL query parameters and form bodies.
#pragma once

#include <string>
#include <string_view>

namespace lumvane::base {

// Keeps A-Z, a-z, 0-9 and "-._~"; every other byte becomes "%XX" (upper-case
// hex), so a space is "%20".
std::string percent_encode(std::string_view bytes);

// "%" and two hex digits (either case) become that byte; a "%" without two
// hex digits stays, and "+" stays "+". The result may not be valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace lumvane::base

// Refresh tokens: random, shown once, stored only as a BLAKE3 digest.
#pragma once

#include <string>
#include <string_view>

namespace lumvane::auth {

// 32 secure random bytes as 64 lower-case hex digits.
std::string new_refresh_token();

// BLAKE3 of the token's text, as 64 lower-case hex digits.
std::string refresh_token_digest(std::string_view token);

}  // namespace lumvane::auth

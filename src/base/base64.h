// Standard base64 (RFC 4648, with padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumvane::base {

std::string base64_encode(std::string_view bytes);
// None when the text is not valid padded base64.
std::optional<std::string> base64_decode(std::string_view text);

// The URL-safe alphabet without padding (JWS, PKCE).
std::string base64url_encode(std::string_view bytes);
// None on a character outside the URL-safe alphabet or a bad length.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace lumvane::base

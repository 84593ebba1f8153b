// Lower-case hexadecimal text of bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumvane::base {

std::string to_hex(std::string_view bytes);
// None on an odd length or a non-hex character (either case accepted).
std::optional<std::string> from_hex(std::string_view text);

}  // namespace lumvane::base

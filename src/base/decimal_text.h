// Strict decimal integers from settings and token claims.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumvane::base {

// An optional leading "+" or "-", then one or more ASCII digits and nothing
// else; none on any other text or on overflow.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

// An optional leading "+", then one or more ASCII digits and nothing else;
// none on a "-", any other text or on overflow.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace lumvane::base

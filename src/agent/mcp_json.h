// JSON text as the agent server reads and writes it: a strict parser with
// its own depth limit, and the one compact writer with keys ascending.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumvane::agent {

// Containers may nest 127 levels; 128 or more is a parse failure.
inline constexpr int kMaxMcpJsonDepth = 127;

// One JSON value with only space, tab, line feed or carriage return around
// it; none for anything else (an empty text, trailing text, a byte-order
// mark, nesting past kMaxMcpJsonDepth). A key repeated in one object keeps
// its last value. Never throws.
std::optional<nlohmann::json> parse_mcp_json(std::string_view text);

// Compact text: no blanks or line breaks, object members in ascending byte
// order of their keys at every level, integers without a fraction, floats in
// their shortest round-trip form (a whole value keeps ".0"), strings with
// only the quote, the backslash and control characters escaped. Text that
// is not UTF-8 (a file name, say) is written with U+FFFD in its place.
// Throws only when memory runs out.
std::string write_mcp_json(const nlohmann::json& value);

}  // namespace lumvane::agent

#include "agent/mcp_json.h"

namespace lumvane::agent {

namespace {

// True when containers nest deeper than the limit. Counts brackets outside
// strings before the parser runs, so no deep value is ever built.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxMcpJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<nlohmann::json> parse_mcp_json(std::string_view text) {
  // The shared parser skips a byte-order mark; here it is text before the value.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (nests_too_deep(text)) return std::nullopt;
  try {
    return nlohmann::json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string write_mcp_json(const nlohmann::json& value) {
  // nlohmann::json keeps object members in a std::map, whose string order
  // is byte order, so dump() writes them ascending at every level.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumvane::agent

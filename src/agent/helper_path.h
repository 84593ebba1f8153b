// Locates the MCP helper beside the program and mirrors it into the local
// application data folder, where assistants are told to find it.
#pragma once

#include <optional>
#include <string>

namespace lumvane::agent {

inline constexpr const char* kHelperFileName = "lumvane_mcp";

// The mirrored helper's path, else the helper beside the program, else none
// when there is no helper. Never fails.
std::optional<std::string> agent_helper_path();

}  // namespace lumvane::agent

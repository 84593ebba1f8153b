// Locates the MCP helper beside the program and mirrors it into the local
// application data folder, where assistants are told to find it.
#pragma once

#include <optional>
#include <string>

namespace lumvane::agent {

inline constexpr const char* kHelperFileName = "lumvane_mcp";

// The start-up step: copies the helper beside the program into the data
// folder when the copy there is missing or older, keeping the source's time
// and permissions. Does nothing without a helper or a data folder; a failed
// copy leaves whatever copy was there. Never fails.
void mirror_agent_helper();

// The mirrored helper's path when the mirror exists, else the helper beside
// the program; none when there is no helper beside the program. Writes
// nothing. Never fails.
std::optional<std::string> agent_helper_path();

}  // namespace lumvane::agent

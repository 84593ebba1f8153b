#include "agent/agent_tools.h"

namespace lumvane::agent {

ToolResult call_agent_tool(const AgentToolContext&, const std::string& name, const nlohmann::json&) {
  return AgentToolError::unknown_tool(name);
}

}  // namespace lumvane::agent

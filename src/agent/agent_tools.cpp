/*
 * Dispatches an agent tool call by name: a name found among the read tools runs that body, and any
 * other name goes to the action executor.
 */
#include "agent/agent_tools.h"

#include "agent/action_executor.h"
#include "agent/read_tools.h"

namespace lumvane::agent {

ToolResult call_agent_tool(const AgentToolContext& tools, const std::string& name, const nlohmann::json& arguments) {
  if (ToolBody read_tool = find_read_tool(name)) return read_tool(tools, arguments);
  return execute_agent_action(tools, name, arguments);
}

}  // namespace lumvane::agent

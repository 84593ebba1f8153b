// The tool dispatcher: finds a tool by its name and runs it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "agent/tool_context.h"
#include "agent/tool_error.h"

namespace lumvane::agent {

// Runs the tool `name` (matched byte for byte) with its arguments as given;
// a name that is no tool is "unknown_tool". Runs on the server thread.
ToolResult call_agent_tool(const AgentToolContext& tools, const std::string& name,
                           const nlohmann::json& arguments);

}  // namespace lumvane::agent

// The action tools' dispatcher: each name of the table runs its tool, which
// follows the shared rules of agent/action_rules.h.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "agent/tool_context.h"
#include "agent/tool_error.h"

namespace lumvane::agent {

// Runs the action tool of exactly this name (byte for byte); any other name
// is "unknown_tool" with the name as given, its arguments unread.
ToolResult execute_agent_action(const AgentToolContext& tools, const std::string& name,
                                const nlohmann::json& arguments);

}  // namespace lumvane::agent

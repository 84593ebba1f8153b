// The tools that read and restart the model preparation.
#pragma once

#include <nlohmann/json.hpp>

#include "agent/tool_context.h"
#include "agent/tool_error.h"

namespace lumvane::agent {

// {"error","finished","ready"}; reads no arguments and needs no sign-in.
ToolResult models_status_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
// {"started":true} once a new preparation run has started.
ToolResult retry_models_tool(const AgentToolContext& tools, const nlohmann::json& arguments);

}  // namespace lumvane::agent

// The tools that create and delete albums and start and cancel culls. Each
// needs "confirmed": true; create_album and start_cull first hand back their
// questions. The work is done by the same services as the front-end's
// commands (tool context services).
#pragma once

#include <nlohmann/json.hpp>

#include "agent/tool_context.h"
#include "agent/tool_error.h"

namespace lumvane::agent {

// {"albumId","jobId"}; the import goes on in the background.
ToolResult create_album_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
// {"deleted": the ids as sent}; every id is checked before anything stops.
ToolResult delete_albums_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
// {"cullRunId","jobId"}; reads its answers key by key, unknown keys ignored.
ToolResult start_cull_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
// {"cancelRequested":true,"jobId"} at once, before the job has stopped.
ToolResult cancel_cull_tool(const AgentToolContext& tools, const nlohmann::json& arguments);

}  // namespace lumvane::agent

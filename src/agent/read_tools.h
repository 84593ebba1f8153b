// The read tools the dispatcher answers itself: list_albums, get_app_status,
// list_photos, get_job_status, get_album_details and get_culling_results.
// None changes anything; each checks its arguments first, then the sign-in
// and the album's owner, then reads the catalogue one statement at a time.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/tool_context.h"
#include "agent/tool_error.h"

namespace lumvane::agent {

using ToolBody = ToolResult (*)(const AgentToolContext& tools, const nlohmann::json& arguments);

// The read tool of exactly this name (byte for byte), or null.
ToolBody find_read_tool(std::string_view name);

}  // namespace lumvane::agent

// The tools that change the decision on one photo: its rating, flag and
// colour label in a cull run (catalogue only), and its XMP sidecar. Each
// needs "confirmed": true and the user's photo (and run); the stores are the
// cull's own, the same the front-end's commands write through.
#pragma once

#include <nlohmann/json.hpp>

#include "agent/tool_context.h"
#include "agent/tool_error.h"

namespace lumvane::agent {

// {"photoId","rating"}; only 0 to 5 are taken.
ToolResult set_photo_rating_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
// {"flag": as sent, "photoId"}; "picked", "rejected", "unflagged" or null.
ToolResult set_photo_flag_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
// {"label": as sent, "photoId"}; the store judges the word.
ToolResult set_photo_color_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
// {"applied":true,"photoId"}, also when the patch wrote nothing.
ToolResult apply_photo_xmp_tool(const AgentToolContext& tools, const nlohmann::json& arguments);

}  // namespace lumvane::agent

// The agent server's native commands, and the tool context app/ hands the
// server for each request.
#pragma once

#include "agent/tool_context.h"
#include "app/command_dispatch.h"

namespace lumvane::app {

CommandReply agent_set_enabled_command(const shell::AppHandle& app, AppState& state, bool enabled);
CommandReply agent_status_command(AppState& state);

// What the tools reach of `state`; events go out through `app`.
agent::AgentToolContext agent_tool_context(AppState& state, const shell::AppHandle& app);

}  // namespace lumvane::app

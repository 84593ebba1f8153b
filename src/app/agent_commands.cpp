#include "app/agent_commands.h"

#include "agent/agent_server.h"
#include "app/app_state.h"

namespace lumvane::app {

agent::AgentToolContext agent_tool_context(AppState& state, const shell::AppHandle& app) {
  agent::AgentToolContext tools;
  tools.app = app;
  tools.catalogue = &state.db;
  tools.sign_in = &state.sign_in;
  tools.preview_dir = state.preview_dir;
  return tools;
}

CommandReply agent_set_enabled_command(const shell::AppHandle& app_handle, AppState& state, bool enabled) {
  const shell::AppHandle app = app_handle;
  // The state stops the server before it goes, so the thread may keep it.
  agent::ToolContextSource tools = [&state, app] { return agent_tool_context(state, app); };
  auto status = agent::agent_set_enabled(state.agent_server, state.sign_in, std::move(tools),
                                         app.app_data_dir(), enabled);
  if (!status) return status.error();
  return agent::to_json(*status);
}

CommandReply agent_status_command(AppState& state) {
  return agent::to_json(state.agent_server.status());
}

}  // namespace lumvane::app

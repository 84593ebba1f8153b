/*
 * Two tools over model preparation. models_status_tool reports the bootstrap status with no checks
 * at all. retry_models_tool restarts preparation in the app data directory, but only after
 * confirmed:true and a signed-in user.
 */
#include "agent/model_status_actions.h"

#include "agent/access_checks.h"
#include "agent/action_rules.h"
#include "agent/tool_args.h"
#include "cull/models/bootstrap_state.h"

namespace lumvane::agent {

using nlohmann::json;

ToolResult models_status_tool(const AgentToolContext&, const json&) { return json(models::models_bootstrap_status()); }

ToolResult retry_models_tool(const AgentToolContext& tools, const json& arguments) {
  bool confirmed = false;
  if (auto s = read_args(arguments, "Args", {defaulted_arg("confirmed", confirmed)}); !s) return s.error();
  if (auto s = require_confirmed(confirmed); !s) return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  auto app_data_dir = tools.app.app_data_dir();
  if (!app_data_dir) return AgentToolError::internal(app_data_dir.message());
  // A missing app data directory and a failed restart are both reported as internal errors with
  // the system's message.
  if (Status s = tools.services.retry_models(*app_data_dir); !s) return AgentToolError::internal(s.message());
  return json{{"started", true}};
}

}  // namespace lumvane::agent

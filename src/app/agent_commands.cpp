/*
 * Builds the context the agent's tools run with: pointers into the application state, plus
 * callbacks that run the same command bodies the front end uses. The enable and status commands
 * become calls on the state's agent server. Each callback captures the state by reference and the
 * handle by copy, so it is valid only while the state lives.
 */
#include "app/agent_commands.h"

#include "agent/agent_server.h"
#include "app/album_commands.h"
#include "app/app_state.h"
#include "app/cull_job_commands.h"
#include "cull/models/model_bootstrap.h"
#include "cull/run/cull_commands.h"
#include "library/album_creation.h"

namespace lumvane::app {

namespace {

// The bodies of the front-end's commands, for the agent's action tools.
agent::AgentServices agent_services(AppState& state, const shell::AppHandle& app) {
  agent::AgentServices s;
  s.create_album = [&state, app](const library::CreateAlbumRequest& request, std::int64_t user_id) {
    return library::create_album(state.db, import_services(state, app), state.preview_dir, request, user_id);
  };
  s.cancel_album_jobs = [&state](const std::vector<std::int64_t>& album_ids) { cancel_album_jobs(state, album_ids); };
  s.delete_albums = [&state, app](const std::vector<std::int64_t>& album_ids, std::int64_t user_id) {
    return delete_user_albums(state, app, user_id, album_ids);
  };
  s.start_cull = [&state, app](const cull::StartCullRequest& request,
                               std::int64_t user_id) -> Result<agent::StartedCull> {
    // A failed start passes its error through unchanged. A job whose cullRunId is null yields a
    // StartedCull with run id 0.
    auto job = cull::start_cull_job(state.cull_jobs, cull_services(state, app), user_id, request);
    if (!job) return job.error();
    const auto& run = (*job)["cullRunId"];
    return agent::StartedCull{(*job)["id"].get<std::int64_t>(), run.is_null() ? 0 : run.get<std::int64_t>()};
  };
  s.cancel_cull = [&state](std::int64_t job_id, std::int64_t user_id) {
    return cull::cancel_cull_job(state.cull_jobs, user_id, job_id);
  };
  s.retry_models = [&state, app](const std::filesystem::path& app_data_dir) {
    models::BootstrapInputs inputs = model_bootstrap_inputs(state, app);
    // The bootstrap inputs are rebuilt from the state, and then only the data folder is replaced
    // with the one the caller gave.
    inputs.app_data_dir = app_data_dir;
    return models::models_bootstrap_retry(state.model_bootstrap, std::move(inputs));
  };
  return s;
}

}  // namespace

agent::AgentToolContext agent_tool_context(AppState& state, const shell::AppHandle& app) {
  agent::AgentToolContext tools;
  tools.app = app;
  tools.catalogue = &state.db;
  tools.sign_in = &state.sign_in;
  tools.preview_dir = state.preview_dir;
  tools.services = agent_services(state, app);
  return tools;
}

CommandReply agent_set_enabled_command(const shell::AppHandle& app_handle, AppState& state, bool enabled) {
  // Copied, so the lambda below holds its own handle rather than a reference to the caller's
  // argument.
  const shell::AppHandle app = app_handle;
  // The state stops the server before it goes, so the thread may keep it.
  agent::ToolContextSource tools = [&state, app] { return agent_tool_context(state, app); };
  // No tool context is built here; the source builds a fresh one each time the server calls it.
  auto status = agent::agent_set_enabled(state.agent_server, state.sign_in, std::move(tools),
                                         app.app_data_dir(), enabled);
  if (!status) return status.error();
  return agent::to_json(*status);
}

CommandReply agent_status_command(AppState& state) {
  return agent::to_json(state.agent_server.status());
}

}  // namespace lumvane::app

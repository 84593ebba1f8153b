/*
 * Turns the application's state and handle into the arguments that src/cull/ expects. The start
 * and cancel commands both act on the shared state.cull_jobs for the signed-in user's id.
 */
#include "app/cull_job_commands.h"

#include "app/app_state.h"
#include "app/usage_stats.h"

namespace lumvane::app {

cull::CullServices cull_services(const AppState&, const shell::AppHandle& app) {
  cull::CullServices services;
  services.events = app_event_sink(app);
  services.models = &cull::load_cull_models;
  services.phases = cull::standard_cull_phases();
  // Captures the app handle by value, so a job that outlives this call still holds its own copy
  // when it refreshes an album's owner stats.
  services.sync_album_owner_stats = [app](std::int64_t album_id) { sync_album_owner_stats(app, album_id); };
  return services;
}

CommandReply start_cull_job_command(const shell::AppHandle& app, AppState& state, const SignedInUser& user,
                                    const cull::StartCullRequest& request) {
  return cull::start_cull_job(state.cull_jobs, cull_services(state, app), user.id, request);
}

CommandReply cancel_cull_job_command(AppState& state, const SignedInUser& user, std::int64_t job_id) {
  return cull::cancel_cull_job(state.cull_jobs, user.id, job_id);
}

}  // namespace lumvane::app

#include "app/cull_job_commands.h"

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "app/usage_stats.h"
#include "auth/session.h"

namespace lumvane::app {

namespace {

Result<std::int64_t> signed_in_user(const CommandArgs& args) {
  auto user = auth::require_auth(args.state().sign_in);
  if (!user) return user.error();
  return user->id;
}

}  // namespace

cull::CullServices cull_services(const AppState&, const shell::AppHandle& app) {
  cull::CullServices services;
  services.events = app_event_sink(app);
  services.models = &cull::load_cull_models;
  services.phases = cull::standard_cull_phases();
  services.sync_album_owner_stats = [app](std::int64_t album_id) { sync_album_owner_stats(app, album_id); };
  return services;
}

CommandReply start_cull_job_command(const CommandArgs& args) {
  auto user = signed_in_user(args);
  if (!user) return user.error();
  AppState& state = args.state();
  return cull::start_cull_job(state.cull_jobs, cull_services(state, args.app()), *user,
                              args.record<cull::StartCullRequest>("request"));
}

CommandReply cancel_cull_job_command(const CommandArgs& args) {
  auto user = signed_in_user(args);
  if (!user) return user.error();
  return cull::cancel_cull_job(args.state().cull_jobs, *user, args.i64("jobId"));
}

CommandReply get_cull_job_command(const CommandArgs& args) {
  auto user = signed_in_user(args);
  if (!user) return user.error();
  return cull::get_cull_job(args.state().db, *user, args.i64("jobId"));
}

CommandReply get_latest_cull_job_command(const CommandArgs& args) {
  auto user = signed_in_user(args);
  if (!user) return user.error();
  return cull::get_latest_cull_job(args.state().db, *user, args.i64("albumId"));
}

CommandReply get_cull_run_command(const CommandArgs& args) {
  auto user = signed_in_user(args);
  if (!user) return user.error();
  return cull::get_cull_run(args.state().db, *user, args.i64("cullRunId"));
}

}  // namespace lumvane::app

// Adapters of the cull job commands: the signed-in user, the catalogue, the
// cull state and the services a run needs, handed to src/cull/.
#pragma once

#include <cstdint>

#include "app/command_dispatch.h"
#include "cull/run/cull_commands.h"
#include "shell/shell_host.h"

namespace lumvane::app {

// The services of a cull started from this application: its events, its
// model bundle, the program's phases and the owner's usage statistics.
cull::CullServices cull_services(const AppState& state, const shell::AppHandle& app);

CommandReply start_cull_job_command(const shell::AppHandle& app, AppState& state, const SignedInUser& user,
                                    const cull::StartCullRequest& request);
CommandReply cancel_cull_job_command(AppState& state, const SignedInUser& user, std::int64_t job_id);

}  // namespace lumvane::app

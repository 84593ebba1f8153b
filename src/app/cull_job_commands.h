// Adapters of the cull job commands: the signed-in user, the catalogue, the
// cull state and the services a run needs, handed to src/cull/.
#pragma once

#include "cull/run/cull_commands.h"
#include "shell/shell_host.h"

namespace lumvane::app {

class CommandArgs;
class CommandReply;
struct AppState;

// The services of a cull started from this application: its events, its
// model bundle, the program's phases and the owner's usage statistics.
cull::CullServices cull_services(const AppState& state, const shell::AppHandle& app);

CommandReply start_cull_job_command(const CommandArgs& args);
CommandReply cancel_cull_job_command(const CommandArgs& args);
CommandReply get_cull_job_command(const CommandArgs& args);
CommandReply get_latest_cull_job_command(const CommandArgs& args);
CommandReply get_cull_run_command(const CommandArgs& args);

}  // namespace lumvane::app

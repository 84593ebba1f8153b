// The services an import of this program receives: its events through the
// shell, the catalogue writer, the loupe and fast thumbnail queues, the
// owner's usage statistics and the state's import registry.
#pragma once

#include "app/app_state.h"
#include "library/import/import_pipeline.h"
#include "shell/shell_host.h"

namespace lumvane::app {

// REQUIRES: state outlives every import started with the result.
library::ImportServices import_services(AppState& state, const shell::AppHandle& app);

}  // namespace lumvane::app
